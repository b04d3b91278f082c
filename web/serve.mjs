// A static file server for the page, on 127.0.0.1 only: `node web/serve.mjs FOLDER [PORT]`.
// Prints the address once it listens. Also imported by the browser tests (serveFolder).
import {createHash} from 'node:crypto';
import {createServer} from 'node:http';
import {readFile, stat} from 'node:fs/promises';
import {extname, join, normalize, resolve, sep} from 'node:path';
import {pathToFileURL} from 'node:url';
import {brotliCompressSync, constants as zlib, gzipSync} from 'node:zlib';

const Types = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.mjs': 'text/javascript; charset=utf-8',
    '.wasm': 'application/wasm',
    '.css': 'text/css; charset=utf-8',
    '.png': 'image/png',
    '.ico': 'image/png',
};
// PNGs are compressed already; everything else the page loads (the program, the banks) shrinks
// to a half or a third.
const Incompressible = new Set(['.png', '.ico']);

// What a browser asks for without being told: the page's own icon answers it.
const Aliases = {'/favicon.ico': '/icon.png'};

// The encodings the request accepts, best first, of the two the server makes.
function chooseEncoding(header) {
    const accepted = new Map();
    for (const part of (header || '').split(',')) {
        const [name, ...parameters] = part.trim().toLowerCase().split(';');
        const q = parameters.map((p) => p.trim()).find((p) => p.startsWith('q='));
        accepted.set(name, q ? Number(q.slice(2)) : 1);
    }
    for (const name of ['br', 'gzip']) {
        if ((accepted.get(name) ?? accepted.get('*') ?? 0) > 0) {
            return name;
        }
    }
    return null;
}

// Whether the request's validators still match the file: 304 then.
function isNotModified(request, etag, modified) {
    const match = request.headers['if-none-match'];
    if (match !== undefined) {
        return match.split(',').some((tag) => tag.trim().replace(/^W\//, '') === etag ||
            tag.trim() === '*');
    }
    const since = Date.parse(request.headers['if-modified-since'] || '');
    return !Number.isNaN(since) && Math.floor(modified / 1000) * 1000 <= since;
}

// Serves FOLDER on 127.0.0.1 at PORT (0: any free port); resolves to the server once it listens.
export function serveFolder(folder, port = 0) {
    const root = resolve(folder);
    // Each file's bytes and their compressed forms, made once for each version of the file.
    const cache = new Map();

    async function load(file) {
        const info = await stat(file);
        if (!info.isFile()) {
            return null;
        }
        const version = `${info.size.toString(16)}-${Math.floor(info.mtimeMs).toString(16)}`;
        const cached = cache.get(file);
        if (cached && cached.version === version) {
            return cached;
        }
        const body = await readFile(file);
        const entry = {
            version,
            body,
            etag: `"${createHash('sha1').update(body).digest('base64url').slice(0, 22)}"`,
            modified: info.mtimeMs,
            encoded: new Map(),
        };
        cache.set(file, entry);
        return entry;
    }

    function encoded(entry, encoding) {
        if (!entry.encoded.has(encoding)) {
            entry.encoded.set(encoding, encoding === 'br' ?
                brotliCompressSync(entry.body, {params: {[zlib.BROTLI_PARAM_QUALITY]: 9}}) :
                gzipSync(entry.body, {level: 9}));
        }
        return entry.encoded.get(encoding);
    }

    async function answer(request, response) {
        if (request.method !== 'GET' && request.method !== 'HEAD') {
            response.writeHead(405, {Allow: 'GET, HEAD'}).end();
            return;
        }
        let path;
        try {
            path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
        } catch {
            // A broken escape (`%E0%A4%A`) names no file.
            response.writeHead(400, {'Content-Type': 'text/plain; charset=utf-8'})
                .end('Bad request: the address is not valid.\n');
            return;
        }
        path = Aliases[path] || path;
        const file = normalize(join(root, path.endsWith('/') ? `${path}index.html` : path));
        // Nothing outside the folder, whatever the request says.
        if (path.includes('\0') || (file !== root && !file.startsWith(root + sep))) {
            response.writeHead(403).end();
            return;
        }
        let entry = null;
        try {
            entry = await load(file);
        } catch {
            entry = null;
        }
        if (!entry) {
            response.writeHead(404).end();
            return;
        }
        const type = extname(file);
        const headers = {
            'Content-Type': Types[type] || 'application/octet-stream',
            // Kept, but asked about again at every load: a rebuilt page is seen at once.
            'Cache-Control': 'no-cache',
            'ETag': entry.etag,
            'Last-Modified': new Date(entry.modified).toUTCString(),
        };
        if (!Incompressible.has(type)) {
            headers.Vary = 'Accept-Encoding';
        }
        if (isNotModified(request, entry.etag, entry.modified)) {
            response.writeHead(304, headers).end();
            return;
        }
        const encoding = Incompressible.has(type) ? null :
            chooseEncoding(request.headers['accept-encoding']);
        const body = encoding ? encoded(entry, encoding) : entry.body;
        if (encoding) {
            headers['Content-Encoding'] = encoding;
        }
        headers['Content-Length'] = body.length;
        response.writeHead(200, headers);
        response.end(request.method === 'HEAD' ? undefined : body);
    }

    const server = createServer((request, response) => {
        answer(request, response).catch(() => {
            // Whatever went wrong, the server goes on with the next request.
            if (!response.headersSent) {
                response.writeHead(500);
            }
            response.end();
        });
    });
    return new Promise((done, failed) => {
        server.once('error', failed);
        server.listen(port, '127.0.0.1', () => done(server));
    });
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
    const [folder, port = '8000'] = process.argv.slice(2);
    if (!folder) {
        console.error('usage: node web/serve.mjs FOLDER [PORT]');
        process.exit(2);
    }
    try {
        const server = await serveFolder(folder, Number(port));
        console.log(`Starwake is at http://127.0.0.1:${server.address().port}/ (Ctrl+C stops)`);
    } catch (error) {
        console.error(`web/serve.mjs: cannot listen on 127.0.0.1:${port}: ${error.message}`);
        process.exit(1);
    }
}
