// The page in headless Chromium: its frames and its sound against the native program's, the
// pause, the once tail, a normal run ended by a key, what a visitor sees while it loads on a slow network,
// the browser's keys and the keyboard's way to the controls, and the messages for what a
// browser or a download lacks. Run by `make web-test` with STARWAKE_BUILD (the native build) and STARWAKE_SITE (the
// page's folder) set.
import {after, before, test} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync, spawnSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';
import {pathToFileURL} from 'node:url';
import {inflateSync} from 'node:zlib';

import {chromium} from 'playwright-core';

import {serveFolder} from '../../web/serve.mjs';

const build = process.env.STARWAKE_BUILD || 'build';
const site = process.env.STARWAKE_SITE || 'build-web/site';
const Width = 320;
const Height = 240;
const CheckedFrames = [1, 650, 1900, 2400, 3900, 3901];
const AudioRateHz = 44100;
const ComparedAudioSeconds = 20;

let server;
let origin;
let browser;
let work;
const nativeFrames = new Map();
let nativeAudio;

// The palette indices of an 8-bit indexed PNG as the native program writes it.
function pngIndices(file) {
    const png = readFileSync(file);
    const idat = [];
    let width = 0;
    let height = 0;
    for (let at = 8; at < png.length;) {
        const length = png.readUInt32BE(at);
        const type = png.toString('latin1', at + 4, at + 8);
        const data = png.subarray(at + 8, at + 8 + length);
        if (type === 'IHDR') {
            width = data.readUInt32BE(0);
            height = data.readUInt32BE(4);
            assert.equal(data[8], 8, 'an 8-bit PNG');
            assert.equal(data[9], 3, 'an indexed PNG');
        } else if (type === 'IDAT') {
            idat.push(data);
        }
        at += 12 + length;
    }
    const raw = inflateSync(Buffer.concat(idat));
    const out = new Uint8Array(width * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (width + 1)];
        const row = raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1));
        for (let x = 0; x < width; ++x) {
            const left = x > 0 ? out[y * width + x - 1] : 0;
            const up = y > 0 ? out[(y - 1) * width + x] : 0;
            const upLeft = x > 0 && y > 0 ? out[(y - 1) * width + x - 1] : 0;
            let predicted = 0;
            if (filter === 1) {
                predicted = left;
            } else if (filter === 2) {
                predicted = up;
            } else if (filter === 3) {
                predicted = (left + up) >> 1;
            } else if (filter === 4) {
                const p = left + up - upLeft;
                const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
                predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
            }
            out[y * width + x] = (row[x] + predicted) & 0xFF;
        }
    }
    return out;
}

// A PNG that Chromium wrote (8-bit RGBA, not interlaced) as its width and RGBA bytes.
function decodeRgba(png) {
    const idat = [];
    let width = 0;
    let height = 0;
    for (let at = 8; at < png.length;) {
        const length = png.readUInt32BE(at);
        const type = png.toString('latin1', at + 4, at + 8);
        const data = png.subarray(at + 8, at + 8 + length);
        if (type === 'IHDR') {
            width = data.readUInt32BE(0);
            height = data.readUInt32BE(4);
            assert.equal(data[8], 8, 'an 8-bit PNG');
        }
        if (type === 'IDAT') {
            idat.push(data);
        }
        at += 12 + length;
    }
    const channels = png[8 + 8 + 9] === 6 ? 4 : 3;
    const raw = inflateSync(Buffer.concat(idat));
    const stride = width * channels;
    const rows = new Uint8Array(stride * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        for (let x = 0; x < stride; ++x) {
            const value = raw[y * (stride + 1) + 1 + x];
            const a = x >= channels ? rows[y * stride + x - channels] : 0;
            const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
            const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
            const p = a + b - c;
            const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
            const predicted = [0, a, b, (a + b) >> 1,
                pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
            rows[y * stride + x] = (value + predicted) & 0xFF;
        }
    }
    const data = new Uint8Array(width * height * 4);
    for (let i = 0; i < width * height; ++i) {
        for (let k = 0; k < 3; ++k) {
            data[4 * i + k] = rows[channels * i + k];
        }
    }
    return {data, width, height};
}

// Loads the page with `query`, waits for its run to end and returns the page.
async function runPage(query, {timeout = 120000, setUp} = {}) {
    const page = await browser.newPage();
    page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
    if (setUp) {
        await setUp(page);
    }
    await page.goto(`${origin}/${query}`);
    await page.waitForFunction(() => document.title.startsWith('starwake: stopped'), null,
        {timeout});
    return page;
}

function firstDifference(expected, actual) {
    let count = 0;
    let first = -1;
    for (let i = 0; i < expected.length; ++i) {
        if (expected[i] !== actual[i]) {
            if (first < 0) {
                first = i;
            }
            ++count;
        }
    }
    return {count, first};
}

// The card's output kept by a headless page, as 16-bit samples.
async function pageAudio(page) {
    const base64 = await page.evaluate(() => {
        const bytes = new Uint8Array(window.starwake.audio().buffer);
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) {
            text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        }
        return btoa(text);
    });
    const bytes = Buffer.from(base64, 'base64');
    return new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
}

before(async () => {
    work = mkdtempSync(join(tmpdir(), 'starwake-web-'));
    // The native reference: the same frames and the sound of a headless run.
    execFileSync(join(build, 'starwake'), ['--headless', '--stop-after', '3901',
        '--capture', work, '--capture-frames', CheckedFrames.join(','),
        '--record-audio', join(work, 'native.wav')], {stdio: ['ignore', 'ignore', 'pipe']});
    for (const frame of CheckedFrames) {
        const name = `frame-${String(frame).padStart(5, '0')}.png`;
        nativeFrames.set(frame, pngIndices(join(work, name)));
    }
    const wav = readFileSync(join(work, 'native.wav'));
    const dataAt = wav.indexOf('data', 12, 'latin1') + 8;
    nativeAudio = new Int16Array(wav.buffer.slice(wav.byteOffset + dataAt,
        wav.byteOffset + wav.length));
    server = await serveFolder(site);
    origin = `http://127.0.0.1:${server.address().port}`;
    browser = await chromium.launch({
        executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
        // Root has no user namespace sandbox here; the page is our own, from 127.0.0.1.
        args: ['--no-sandbox'],
    });
});

after(async () => {
    await browser?.close();
    server?.close();
    if (work) {
        rmSync(work, {recursive: true, force: true});
    }
});

test('headless frames equal the native program\'s, index for index', async () => {
    for (const frame of CheckedFrames) {
        const page = await runPage(`?headless&stop-after=${frame}`);
        assert.equal(await page.title(), `starwake: stopped after frame ${frame}`);
        const indices = Uint8Array.from(await page.evaluate(
            () => Array.from(window.starwake.frameIndices())));
        const expected = nativeFrames.get(frame);
        assert.equal(indices.length, Width * Height);
        const {count, first} = firstDifference(expected, indices);
        assert.equal(count, 0, `frame ${frame}: ${count} indices differ, the first at ` +
            `(${first % Width}, ${Math.floor(first / Width)}): ` +
            `native ${expected[first]}, page ${indices[first]}`);
        if (frame === 650) {
            // 650 frames run past 20 s of sound: the card's output, sample for sample.
            const audio = await pageAudio(page);
            const samples = 2 * AudioRateHz * ComparedAudioSeconds;
            assert.ok(audio.length >= samples, `only ${audio.length} samples of sound`);
            const sound = firstDifference(nativeAudio.subarray(0, samples),
                audio.subarray(0, samples));
            assert.equal(sound.count, 0, `${sound.count} samples differ, the first at frame ` +
                `${sound.first >> 1} (channel ${sound.first & 1})`);
            assert.ok(audio.subarray(0, samples).some((sample) => sample !== 0),
                'the card played something');
        }
        await page.close();
    }
});

test('the Pause key and a tap on the picture stand the machine still until the next', async () => {
    const page = await browser.newPage({viewport: {width: 1024, height: 768}});
    page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
    await page.goto(`${origin}/`);
    await page.waitForFunction(
        () => document.getElementById('prompt').textContent.includes('to start'));
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.starwake.pacing().shown >= 30, null,
        {timeout: 60000});
    const readOut = () => page.evaluate(() => {
        const pacing = window.starwake.pacing();
        return {shown: pacing.shown, played: pacing.audioPlayed, dry: pacing.audioDry,
            indices: Array.from(window.starwake.frameIndices())};
    });
    const key = () => page.keyboard.press('Pause');
    const tap = () => page.click('#canvas');
    for (const [name, pause, resume] of [['key', key, tap], ['tap', tap, key]]) {
        await pause();
        await page.waitForFunction(() => window.starwake.isPaused(), null, {timeout: 10000});
        const first = await readOut();
        await page.waitForTimeout(1000);
        // No frame and no sound: the card's timer did not run either, and the audio device
        // did not go dry waiting for it.
        assert.deepEqual(await readOut(), first, `paused by the ${name}, the machine moved on`);
        assert.match(await page.textContent('#notice'), /Paused/);
        await resume();
        await page.waitForFunction(() => !window.starwake.isPaused(), null, {timeout: 10000});
        // Frames and music go on from where they stood.
        await page.waitForFunction((shown) => window.starwake.pacing().shown > shown + 10,
            first.shown, {timeout: 10000});
        const after = await readOut();
        assert.ok(after.played > first.played, `paused by the ${name}, the music did not go on`);
    }
    assert.equal(await page.evaluate(() => window.starwake.isFinished()), false);
    await page.keyboard.press('q');
    await page.waitForFunction(() => window.starwake.isFinished(), null, {timeout: 10000});
    await page.close();
});

test('once ends after the fade as the native -once run does', async () => {
    const summary = spawnSync(join(build, 'starwake'), ['--headless', '-once'],
        {stdio: ['ignore', 'ignore', 'pipe']}).stderr.toString();
    const native = summary.match(/frames=(\d+)/);
    assert.ok(native, `no summary line from the native run: ${summary}`);
    const page = await runPage('?headless&once');
    assert.equal(await page.title(), `starwake: stopped after frame ${native[1]}`);
    await page.close();
});

test('a normal run starts on a key that it does not see, and a key ends it', async () => {
    const page = await browser.newPage({viewport: {width: 1024, height: 768}});
    await page.goto(`${origin}/`);
    await page.waitForFunction(
        () => document.getElementById('prompt').textContent.includes('to start'));
    await page.keyboard.press('Space');
    // The title pictures hold on the music, and then frames come.
    await page.waitForFunction(() => window.starwake.pacing().shown >= 30, null,
        {timeout: 60000});
    assert.equal(await page.evaluate(() => window.starwake.isFinished()), false);
    await page.keyboard.press('q');
    await page.waitForFunction(() => window.starwake.isFinished(), null, {timeout: 10000});
    const screen = await page.evaluate(() => ({
        text: document.getElementById('text').textContent,
        canvasShown: getComputedStyle(document.getElementById('canvas')).display !== 'none',
    }));
    const rows = screen.text.split('\n').filter((row) => row.length > 0);
    assert.equal(rows.length, 18, screen.text);
    for (const row of rows) {
        assert.equal([...row].length, 79, row);
    }
    assert.ok(rows[0].startsWith('┌') && rows[17].startsWith('└'), screen.text);
    assert.match(rows[16], /The average framerate was \d\d\.\d fps\./);
    assert.equal(screen.canvasShown, false, 'the end screen takes the picture\'s place');
    // A visitor's run keeps the page's name, and the end screen offers another run.
    assert.equal(await page.title(), 'Starwake');
    assert.equal(await page.isVisible('#again'), true);
    await page.click('#again');
    await page.waitForFunction(
        () => document.getElementById('prompt').textContent.includes('to start'));
    assert.equal(await page.isVisible('#play'), true);
    await page.close();
});

test('on a slow network the page shows the demo\'s still and how far it has loaded', async () => {
    const page = await browser.newPage({viewport: {width: 1280, height: 800}});
    const network = await page.context().newCDPSession(page);
    await network.send('Network.enable');
    // 400 kbit/s, as a poor mobile connection.
    await network.send('Network.emulateNetworkConditions', {offline: false, latency: 150,
        downloadThroughput: 400000 / 8, uploadThroughput: 400000 / 8});
    await page.goto(`${origin}/`, {waitUntil: 'domcontentloaded'});
    const loading = /^Loading: the program (\d+) of (\d+) kB, the sound banks (\d+) of (\d+) kB$/;
    await page.waitForFunction((pattern) => {
        const match = new RegExp(pattern).exec(document.getElementById('prompt').textContent);
        return match && Number(match[1]) + Number(match[3]) > 0;
    }, loading.source, {timeout: 30000});
    const state = await page.evaluate(() => ({
        prompt: document.getElementById('prompt').textContent,
        progress: document.getElementById('progress').value,
        poster: document.getElementById('poster').naturalWidth,
        posterShown: document.getElementById('poster').getBoundingClientRect().width,
        play: getComputedStyle(document.getElementById('play')).display !== 'none',
        description: document.querySelector('meta[name="description"]')?.content,
        preview: document.querySelector('meta[property="og:image"]')?.content,
    }));
    const [, program, programTotal, banks, banksTotal] = loading.exec(state.prompt).map(Number);
    const sizeOf = (name) => readFileSync(join(site, name)).length;
    assert.equal(programTotal, Math.ceil((sizeOf('starwake.js') + sizeOf('starwake.wasm')) / 1000));
    assert.equal(banksTotal, Math.ceil(['bank0.gus', 'bank1.gus', 'bank2.gus']
        .reduce((total, name) => total + sizeOf(name), 0) / 1000));
    assert.ok(program < programTotal || banks < banksTotal, state.prompt);
    assert.ok(state.progress > 0 && state.progress < 1, `progress ${state.progress}`);
    assert.equal(state.poster, 320, 'the poster still has arrived');
    assert.equal(state.posterShown, 960, 'the still at the picture\'s whole-number scale');
    assert.ok(state.play, 'a play button');
    assert.equal(await page.title(), 'Starwake');
    assert.match(state.description, /real-time 3D space demo/);
    const preview = await page.evaluate(async (name) => {
        const response = await fetch(name);
        const bytes = new DataView(await response.arrayBuffer());
        return {type: response.headers.get('content-type'), width: bytes.getUint32(16),
            height: bytes.getUint32(20)};
    }, state.preview);
    assert.deepEqual(preview, {type: 'image/png', width: 960, height: 720});

    // Once everything is there it asks for the click, which then starts at once.
    await network.send('Network.emulateNetworkConditions', {offline: false, latency: 0,
        downloadThroughput: -1, uploadThroughput: -1});
    await page.waitForFunction(
        () => document.getElementById('prompt').textContent === 'Click or press a key to start',
        null, {timeout: 60000});
    assert.equal(await page.isVisible('#progress'), false);
    await page.click('#play');
    await page.waitForFunction(() => document.getElementById('cover').hidden, null,
        {timeout: 5000});
    await page.close();
});

test('the browser keeps its keys, and the controls work from the keyboard', async () => {
    const page = await browser.newPage({viewport: {width: 1024, height: 768}});
    await page.goto(`${origin}/`);
    await page.waitForFunction(
        () => document.getElementById('prompt').textContent.includes('to start'));
    // Whether the page took each key: a listener after the page's own sees its verdict.
    await page.evaluate(() => {
        window.taken = {};
        window.addEventListener('keydown', (event) => {
            window.taken[event.code] = event.defaultPrevented;
        });
    });
    const isRunning = () => page.evaluate(() => document.getElementById('cover').hidden);
    for (const key of ['F5', 'F11', 'F12', 'Control+r', 'Tab']) {
        await page.keyboard.press(key);
    }
    assert.equal(await isRunning(), false, 'a browser key started the demo');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'play');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('cover').hidden, null,
        {timeout: 5000});
    assert.ok(await page.getByRole('img', {name: /Starwake/}).isVisible(),
        'the picture has a name');

    for (const key of ['F5', 'F11', 'F12', 'Control+Shift+i', 'Tab']) {
        await page.keyboard.press(key);
    }
    assert.equal(await page.evaluate(() => window.starwake.isFinished()), false,
        'a browser key ended the demo');
    const taken = await page.evaluate(() => window.taken);
    for (const code of ['F5', 'F11', 'F12', 'KeyR', 'KeyI', 'Tab']) {
        assert.equal(taken[code], false, `the page took ${code}`);
    }
    // Tab has reached the first control; the next Tab the fullscreen button, which Enter
    // presses, and Esc only leaves fullscreen.
    assert.equal(await page.evaluate(() => document.activeElement.id), 'scale');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'fullscreen');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.fullscreenElement !== null, null, {timeout: 5000});
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.fullscreenElement === null, null, {timeout: 5000});
    await page.waitForTimeout(700);
    assert.equal(await page.evaluate(() => window.starwake.isFinished()), false,
        'Esc in fullscreen ended the demo');
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.starwake.isFinished(), null, {timeout: 20000});
    assert.equal(await page.evaluate(() => document.activeElement.id), 'again');
    await page.close();
});

test('fit fills the height with whole blocks, blended only between them', async () => {
    // 800 rows: 3.33 device pixels a page pixel, drawn as blocks of 4 and shrunk smoothly.
    const page = await browser.newPage({viewport: {width: 1280, height: 800}});
    await page.goto(`${origin}/`);
    await page.waitForFunction(
        () => document.getElementById('prompt').textContent.includes('to start'));
    await page.click('#play');
    // The first title picture holds still for seconds.
    await page.waitForFunction(() => getComputedStyle(document.getElementById('canvas'))
        .display !== 'none' && window.starwake.frameIndices().some((i) => i !== 0), null,
    {timeout: 20000});
    const box = () => page.evaluate(() => {
        const rect = document.getElementById('canvas').getBoundingClientRect();
        return {width: rect.width, height: rect.height};
    });
    assert.deepEqual(await box(), {width: 960, height: 720}, 'whole numbers by default');
    await page.click('#scale');
    assert.equal(await page.getAttribute('#scale', 'aria-pressed'), 'true');
    assert.match(await page.textContent('#hostline'), /^fit: 800 rows$/);
    assert.ok(await page.isVisible('#hostline'));
    const fitted = await box();
    assert.deepEqual(fitted, {width: 1067, height: 800});

    const {indices, palette} = await page.evaluate(() => ({
        indices: Array.from(window.starwake.frameIndices()),
        palette: Array.from(window.starwake.framePalette()),
    }));
    // The host line goes after a moment; it is over the picture, never in it.
    await page.waitForFunction(() => document.getElementById('hostline').hidden, null,
        {timeout: 5000});
    // The buttons at the bottom right are over the picture too.
    await page.evaluate(() => {
        document.getElementById('controls').style.visibility = 'hidden';
    });
    const shot = await page.screenshot({clip: {x: 0, y: 0, width: 1280, height: 800}});
    const {data, width} = decodeRgba(shot);
    const left = (1280 - 1067) / 2;
    const scaleX = 1067 / Width;
    const scaleY = 800 / Height;
    const level = (value) => ((value * 255 + 31) / 63) | 0;
    // A screen pixel wholly inside one page pixel (with half a pixel to spare for where the
    // browser puts the picture) is that pixel's colour; only those across an edge between two
    // page pixels may be blended.
    const within = (start, scale) => {
        const first = Math.floor((start - 0.5) / scale);
        return first === Math.floor((start + 1.5) / scale - 1e-9) ? first : -1;
    };
    let inside = 0;
    let wrong = 0;
    let first = '';
    for (let y = 0; y < 800; ++y) {
        const sy = within(y, scaleY);
        for (let x = Math.ceil(left); sy >= 0 && x < left + 1067; ++x) {
            const sx = within(x - left, scaleX);
            if (sx < 0 || sx >= Width) {
                continue;
            }
            ++inside;
            const index = indices[sy * Width + sx];
            const want = [0, 1, 2].map((c) => level(palette[3 * index + c]));
            const got = [0, 1, 2].map((c) => data[4 * (y * width + x) + c]);
            if (want.some((v, c) => Math.abs(v - got[c]) > 2) && wrong++ === 0) {
                first = `(${x}, ${y}): want ${want}, got ${got}`;
            }
        }
    }
    assert.ok(inside > 0.1 * 1067 * 800, `only ${inside} pixels inside blocks`);
    assert.equal(wrong, 0, `${wrong} of ${inside} pixels inside a block differ, the first ${first}`);
    await page.close();
});

test('opened from the disk, the page says it must be served and how', async () => {
    const page = await browser.newPage();
    await page.goto(pathToFileURL(join(resolve(site), 'index.html')).href);
    const notice = await page.textContent('#notice');
    assert.match(notice, /must be served/);
    assert.match(notice, /make web-run/);
    assert.equal(await page.isVisible('#play'), false);
    await page.close();
});

test('a missing bank or browser feature gets its message', async () => {
    // A bank that does not download: the demo's own message, then silence.
    const page = await runPage('?headless&stop-after=1', {
        setUp: (p) => p.route('**/bank1.gus', (route) => route.fulfill({status: 404})),
    });
    const text = await page.evaluate(() => window.starwake.transcript());
    assert.match(text, /Please wait, loading GUS DRAM banks\.\.\.\nError loading BANK1\.GUS, cannot play music!/);
    assert.equal(await page.evaluate(() => window.starwake.audio().some((s) => s !== 0)), false);
    await page.close();

    const noWasm = await browser.newPage();
    await noWasm.addInitScript(() => {
        delete window.WebAssembly;
    });
    await noWasm.goto(`${origin}/`);
    assert.match(await noWasm.textContent('#notice'), /cannot run WebAssembly/);
    await noWasm.close();

    // Without Web Audio the card counts as not there, as without an audio device.
    const noAudio = await browser.newPage();
    await noAudio.addInitScript(() => {
        delete window.AudioWorkletNode;
    });
    await noAudio.goto(`${origin}/`);
    await noAudio.click('#screen');
    await noAudio.waitForFunction(() => document.getElementById('text').textContent
        .includes('not detected'), null, {timeout: 20000});
    assert.match(await noAudio.textContent('#notice'), /no Web Audio/);
    await noAudio.close();
});
