// The page in headless Chromium: its frames and its sound against the native program's, the
// pause, the once tail, a normal run ended by a key, and the messages for what a browser or a
// download lacks. Run by `make web-test` with STARWAKE_BUILD (the native build) and STARWAKE_SITE (the
// page's folder) set.
import {after, before, test} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync, spawnSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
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
