// A static file server for the page, on 127.0.0.1 only: `node web/serve.mjs FOLDER [PORT]`.
// Prints the address once it listens. Also imported by the browser tests (serveFolder).
import {createServer} from 'node:http';
import {readFile} from 'node:fs/promises';
import {extname, join, normalize, resolve, sep} from 'node:path';
import {pathToFileURL} from 'node:url';

const Types = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.mjs': 'text/javascript; charset=utf-8',
    '.wasm': 'application/wasm',
    '.css': 'text/css; charset=utf-8',
    '.png': 'image/png',
};

// Serves FOLDER on 127.0.0.1 at PORT (0: any free port); resolves to the server once it listens.
export function serveFolder(folder, port = 0) {
    const root = resolve(folder);
    const server = createServer(async (request, response) => {
        const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
        const file = normalize(join(root, path.endsWith('/') ? `${path}index.html` : path));
        // Nothing outside the folder, whatever the request says.
        if (file !== root && !file.startsWith(root + sep)) {
            response.writeHead(403).end();
            return;
        }
        try {
            const body = await readFile(file);
            response.writeHead(200, {
                'Content-Type': Types[extname(file)] || 'application/octet-stream',
                'Cache-Control': 'no-cache',
            });
            response.end(body);
        } catch {
            response.writeHead(404).end();
        }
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
