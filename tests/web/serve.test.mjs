// The page's server on its own, over a small folder: what a broken address, a second visit, a
// compressing browser and the icon request get. Needs nothing but Node.
import {after, before, test} from 'node:test';
import assert from 'node:assert/strict';
import {request} from 'node:http';
import {mkdtempSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {brotliDecompressSync, gunzipSync} from 'node:zlib';

import {serveFolder} from '../../web/serve.mjs';

let folder;
let server;
const program = Buffer.from('// the program\n'.repeat(4000));
const icon = Buffer.from([0x89, 0x50, 0x4E, 0x47, 1, 2, 3, 4]);

// One request with `headers` for the raw `path` (sent as it stands, unnormalised).
function get(path, headers = {}, method = 'GET') {
    return new Promise((done, failed) => {
        const sent = request({host: '127.0.0.1', port: server.address().port, path, method,
            headers}, (response) => {
            const chunks = [];
            response.on('data', (chunk) => chunks.push(chunk));
            response.on('end', () => done({status: response.statusCode,
                headers: response.headers, body: Buffer.concat(chunks)}));
        });
        sent.on('error', failed);
        // A server that has stopped answering fails the test instead of hanging it.
        sent.setTimeout(5000, () => sent.destroy(new Error(`no answer for ${path}`)));
        sent.end();
    });
}

before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'starwake-serve-'));
    writeFileSync(join(folder, 'index.html'), '<!doctype html><title>Starwake</title>');
    writeFileSync(join(folder, 'starwake.js'), program);
    writeFileSync(join(folder, 'icon.png'), icon);
    server = await serveFolder(folder);
});

after(() => {
    server?.close();
    rmSync(folder, {recursive: true, force: true});
});

test('a malformed or hostile address gets an error and the server goes on', async () => {
    for (const [path, status] of [['/%E0%A4%A', 400], ['/%', 400], ['/../../etc/passwd', 404],
        ['/..%2f..%2fetc%2fpasswd', 403], ['/a%00b', 403], ['/missing.js', 404]]) {
        assert.equal((await get(path)).status, status, path);
        const page = await get('/');
        assert.equal(page.status, 200, `after ${path}`);
        assert.match(page.body.toString(), /<title>Starwake<\/title>/);
    }
});

test('a second visit with the validators is told nothing changed', async () => {
    const first = await get('/starwake.js');
    assert.equal(first.status, 200);
    assert.ok(first.headers.etag, 'an ETag');
    assert.ok(first.headers['last-modified'], 'a Last-Modified');
    for (const validator of [{'If-None-Match': first.headers.etag},
        {'If-Modified-Since': first.headers['last-modified']}]) {
        const again = await get('/starwake.js', validator);
        assert.equal(again.status, 304, JSON.stringify(validator));
        assert.equal(again.body.length, 0);
    }
    const other = await get('/starwake.js', {'If-None-Match': '"something-else"'});
    assert.equal(other.status, 200);
    assert.deepEqual(other.body, program);
});

test('what the browser accepts comes compressed, and the same bytes unpacked', async () => {
    for (const [accept, encoding, unpack] of [['gzip, deflate', 'gzip', gunzipSync],
        ['gzip, deflate, br', 'br', brotliDecompressSync], ['br;q=0, gzip', 'gzip', gunzipSync],
        ['identity', undefined, (body) => body]]) {
        const response = await get('/starwake.js', {'Accept-Encoding': accept});
        assert.equal(response.status, 200);
        assert.equal(response.headers['content-encoding'], encoding, accept);
        assert.equal(Number(response.headers['content-length']), response.body.length);
        assert.deepEqual(unpack(response.body), program, accept);
        if (encoding) {
            assert.ok(response.body.length < program.length / 4, `${accept}: not smaller`);
        }
    }
    const head = await get('/starwake.js', {'Accept-Encoding': 'gzip'}, 'HEAD');
    assert.equal(head.status, 200);
    assert.equal(head.body.length, 0);
});

test('the icon request gets the page\'s icon', async () => {
    const response = await get('/favicon.ico');
    assert.equal(response.status, 200);
    assert.equal(response.headers['content-type'], 'image/png');
    assert.deepEqual(response.body, icon);
});
