// The page's figures for bench/run.sh, as one JSON line: the rate of whole unpaced passes in
// headless mode (no sound), each run right after the same pass of the native PROGRAM on CORE
// so that both share the machine's moment, and the median of their ratios; a pass with the
// card's sound on the virtual clock; each a median of RUNS; and the pacing of a normal run
// over PACING_SECONDS: the frames shown beside the frames due.
// Usage: node bench/web.mjs SITE_DIR RUNS PACING_SECONDS PROGRAM CORE
import {spawnSync} from 'node:child_process';

import {chromium} from '../tests/web/node_modules/playwright-core/index.mjs';

import {serveFolder} from '../web/serve.mjs';

const [site, runsText = '5', pacingText = '60', program = 'build/starwake', core = '0'] =
    process.argv.slice(2);
const runs = Number(runsText);
const pacingSeconds = Number(pacingText);

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
};

const server = await serveFolder(site);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox'],
});

async function finishedRun(query) {
    const page = await browser.newPage();
    await page.goto(`${origin}/${query}`);
    await page.waitForFunction(() => window.starwake.isFinished(), null, {timeout: 300000});
    const result = await page.evaluate(() => ({
        summary: window.starwake.summary(),
        wallMs: performance.now(),
    }));
    await page.close();
    return result;
}

// The native pass's rate from its summary line, pinned like bench/run.sh's runs.
function nativeFps() {
    const run = spawnSync('taskset', ['-c', core, program, '--headless', '--no-sound', '--fps', '0',
        '-once'], {stdio: ['ignore', 'ignore', 'pipe']});
    const match = run.stderr.toString().match(/fps=([\d.]+)/);
    if (!match) {
        throw new Error(`no summary line from ${program}: ${run.stderr}`);
    }
    return Number(match[1]);
}

const figures = {unpaced: [], native: [], shares: [], virtualMs: []};
for (let run = 0; run < runs; ++run) {
    const native = nativeFps();
    const unpaced = await finishedRun('?headless&no-sound&fps=0&once');
    figures.native.push(native);
    figures.unpaced.push(unpaced.summary.fps);
    figures.shares.push(unpaced.summary.fps / native);
    // With sound and the virtual clock: wall time per pass, page load included.
    const timed = await finishedRun('?headless&once');
    figures.virtualMs.push(timed.wallMs);
}

const page = await browser.newPage();
await page.goto(`${origin}/`);
await page.click('#screen');
await page.waitForFunction(() => window.starwake.pacing().shown > 0, null, {timeout: 60000});
await page.waitForTimeout(pacingSeconds * 1000);
const pacing = await page.evaluate(() => window.starwake.pacing());
await page.close();

await browser.close();
server.close();
console.log(JSON.stringify({
    unpacedFps: median(figures.unpaced),
    unpacedSpread: [Math.min(...figures.unpaced), Math.max(...figures.unpaced)],
    nativeFps: median(figures.native),
    share: median(figures.shares),
    shareSpread: [Math.min(...figures.shares), Math.max(...figures.shares)],
    virtualPassMs: median(figures.virtualMs),
    pacing,
    pacingSeconds,
}));
