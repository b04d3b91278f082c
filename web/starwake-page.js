// The page around the program: the options from the address, the bank downloads, the start on
// a user gesture, the canvas, the text screen, the keyboard and the Web Audio node. The program
// reaches all of it through Module.starwakePage; tests and scripts read window.starwake.
'use strict';

(function () {
    const Width = 320;
    const Height = 240;
    const PagePixels = Width * Height;
    const CardRateHz = 44100;
    // Frames of the card's output queued ahead of what the device has played: enough to ride
    // over a frame's wait and a late timer without a gap (about 93 ms). When the queue runs
    // dry all the same (a loaded machine), the lead grows, up to about 370 ms.
    const AudioLeadFrames = 4096;
    const AudioLeadStepFrames = 2048;
    const LongestAudioLeadFrames = 16384;
    const Banks = ['bank0.gus', 'bank1.gus', 'bank2.gus'];
    // Keys a PC BIOS keeps to itself: shifts and locks change its flags, Pause and Print
    // Screen run their own handlers. They never reach the keyboard buffer.
    const UnbufferedKeys = new Set(['ShiftLeft', 'ShiftRight', 'ControlLeft', 'ControlRight',
        'AltLeft', 'AltRight', 'MetaLeft', 'MetaRight', 'OSLeft', 'OSRight', 'CapsLock',
        'NumLock', 'ScrollLock', 'Pause', 'PrintScreen', 'ContextMenu', 'Fn', 'FnLock']);
    // Scan code and character of a few keys; any other key gets its character alone.
    const BiosKeys = {Escape: 0x011B, Enter: 0x1C0D, NumpadEnter: 0x1C0D, Space: 0x3920,
        Backspace: 0x0E08, Tab: 0x0F09};

    const screen = document.getElementById('screen');
    const canvas = document.getElementById('canvas');
    const text = document.getElementById('text');
    const prompt = document.getElementById('prompt');
    const notice = document.getElementById('notice');
    const fullscreenButton = document.getElementById('fullscreen');
    const cover = document.getElementById('cover');
    const poster = document.getElementById('poster');
    const playButton = document.getElementById('play');
    const progress = document.getElementById('progress');
    const ending = document.getElementById('ending');
    const againButton = document.getElementById('again');
    const scaleButton = document.getElementById('scale');
    const hostLine = document.getElementById('hostline');
    const context2d = canvas.getContext('2d');
    // The page at its own size; the canvas shows it at whole-number blocks.
    const page = document.createElement('canvas');
    page.width = Width;
    page.height = Height;
    const pageContext = page.getContext('2d');
    const image = pageContext.createImageData(Width, Height);
    const pixels = new Uint32Array(image.data.buffer);

    function showNotice(message, command) {
        notice.textContent = message;
        if (command) {
            const code = document.createElement('code');
            code.textContent = command;
            notice.append(' ', code);
        }
    }

    // Opened from the disk the browser fetches neither the program nor the banks.
    if (location.protocol === 'file:') {
        playButton.hidden = true;
        progress.hidden = true;
        showNotice('Starwake must be served by a web server, not opened from a file. ' +
            'In the source folder, run', 'make web-run');
        notice.append(' and open http://127.0.0.1:8000/ (or copy build-web/site/ to a web host).');
        return;
    }

    // The address: ?headless&stop-after=N&once (and fps=N, no-sound).
    const params = new URLSearchParams(location.search);
    const headless = params.has('headless');
    // The test mode's runs say in the title how they ended; a visitor's keeps the page's name.
    const isTestRun = headless || params.has('stop-after');
    function wholeNumber(name, largest) {
        if (!params.has(name)) {
            return -1;
        }
        const value = params.get(name);
        if (!/^[0-9]{1,10}$/.test(value) || Number(value) > largest) {
            return null;
        }
        return Number(value);
    }
    const numbers = {'stop-after': wholeNumber('stop-after', 4294967295),
        'fps': wholeNumber('fps', 100000)};
    for (const [name, value] of Object.entries(numbers)) {
        if (value === null) {
            showNotice(`${name} takes a whole number, not "${params.get(name)}".`);
            return;
        }
    }
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
        showNotice('This browser cannot run WebAssembly, which Starwake needs. ' +
            'Open the page in a current browser.');
        return;
    }
    const hasWebAudio = typeof AudioContext === 'function' &&
        typeof AudioWorkletNode === 'function';
    if (headless) {
        document.body.classList.add('headless');
    }

    // Where the program's frame on screen and its palette are in its memory.
    let video = null;
    let mode = 0x03;
    let started = false;
    let finished = false;
    let startKey = null;  // the key that started the demo, whose repeats are not passed on
    let snapshot = null;  // the shown page and palette at the return to text mode
    const keys = [];
    let pauseToggles = 0;  // Pause presses and taps on the picture not yet taken
    let paused = false;
    let transcript = '';  // everything printed, also what a mode set has cleared since
    const kept = [];  // headless: the card's output, chunk by chunk
    let keptSamples = 0;
    const pacing = {shown: 0, originMs: 0, periodMs: 0};
    let summary = null;

    // Audio: a worklet plays what the program sends; it reports the frames it has played.
    const audio = {context: null, node: null, played: 0, reportMs: 0, resumedMs: 0, dry: 0,
        sent: 0, ready: false, lead: AudioLeadFrames};

    function shownPage() {
        if (snapshot) {
            return snapshot;
        }
        if (!video) {
            return null;
        }
        const heap = Module.HEAPU8;
        return {
            indices: heap.subarray(video.pixels, video.pixels + PagePixels),
            palette: heap.subarray(video.palette, video.palette + 768),
        };
    }

    // The shown page from now on, whatever the program does with its pages.
    function keepShownPage() {
        const shown = shownPage();
        if (shown && !snapshot) {
            snapshot = {indices: shown.indices.slice(), palette: shown.palette.slice()};
            draw();
        }
    }

    function draw() {
        const shown = shownPage();
        if (!shown || (mode !== 0x13 && !snapshot)) {
            return;
        }
        const colours = new Uint32Array(256);
        for (let i = 0; i < 256; ++i) {
            const level = (c) => ((shown.palette[3 * i + c] * 255 + 31) / 63) | 0;
            colours[i] = 0xFF000000 | level(2) << 16 | level(1) << 8 | level(0);
        }
        for (let i = 0; i < PagePixels; ++i) {
            pixels[i] = colours[shown.indices[i]];
        }
        pageContext.putImageData(image, 0, 0);
        context2d.imageSmoothingEnabled = false;
        context2d.drawImage(page, 0, 0, canvas.width, canvas.height);
    }

    function refresh() {
        draw();
        if (!finished) {
            requestAnimationFrame(refresh);
        }
    }

    // How the picture fills the screen: by whole numbers (the default), each pixel a square
    // block of device pixels; or fitted, as large as the screen allows. A fitted picture is
    // drawn at the next whole number up and shrunk smoothly from there, so every pixel stays
    // one solid block and only the edges between blocks are blended.
    let isFitted = params.get('scale') === 'fit';

    // The picture's size in device pixels for each pixel of the page, centred between black
    // bars.
    function layout() {
        if (headless) {
            canvas.style.width = `${Width}px`;
            canvas.style.height = `${Height}px`;
            return;
        }
        const ratio = window.devicePixelRatio || 1;
        const fits = Math.min(screen.clientWidth * ratio / Width,
            screen.clientHeight * ratio / Height);
        const whole = Math.max(1, Math.floor(fits));
        const scale = isFitted && fits > whole ? fits : whole;
        const block = scale === whole ? 1 : Math.ceil(scale);
        if (canvas.width !== Width * block) {
            canvas.width = Width * block;
            canvas.height = Height * block;
            canvas.classList.toggle('fitted', block > 1);
            draw();
        }
        // Whole device pixels, so that the browser does not resample the picture once more.
        for (const picture of [canvas, poster]) {
            picture.style.width = `${Math.round(Width * scale) / ratio}px`;
            picture.style.height = `${Math.round(Height * scale) / ratio}px`;
        }
        scaleButton.setAttribute('aria-pressed', String(isFitted));
        return scale;
    }
    window.addEventListener('resize', layout);
    document.addEventListener('fullscreenchange', layout);

    // A short line over the picture that says what the host just did; it is never part of
    // the demo's picture.
    let hostLineTimer = 0;
    function showHostLine(message) {
        hostLine.textContent = message;
        hostLine.hidden = false;
        clearTimeout(hostLineTimer);
        hostLineTimer = setTimeout(() => {
            hostLine.hidden = true;
        }, 2000);
    }

    function toggleFit() {
        isFitted = !isFitted;
        const scale = layout();
        showHostLine(isFitted ? `fit: ${Math.round(Height * scale)} rows` :
            `scale ${Math.round(scale)}x`);
    }
    scaleButton.addEventListener('click', (event) => {
        event.stopPropagation();
        toggleFit();
        if (event.detail > 0) {
            scaleButton.blur();
        }
    });

    function toggleFullscreen() {
        if (document.fullscreenElement) {
            document.exitFullscreen().catch(() => {});
        } else if (screen.requestFullscreen) {
            screen.requestFullscreen().catch(() => showNotice('The browser refused fullscreen.'));
        }
    }
    fullscreenButton.addEventListener('click', (event) => {
        event.stopPropagation();
        toggleFullscreen();
        // Clicked with the mouse, the focus goes back to the picture, so that the next Space
        // or Enter is the demo's; reached with Tab it stays, for the keyboard's next move.
        if (event.detail > 0) {
            fullscreenButton.blur();
        }
    });
    // Esc leaves fullscreen, as everywhere in the browser, and does nothing else. The browser
    // may leave before the page sees the key, so a key just after leaving counts too.
    let leftFullscreenMs = -Infinity;
    document.addEventListener('fullscreenchange', () => {
        if (!document.fullscreenElement) {
            leftFullscreenMs = performance.now();
        }
    });

    function biosKey(event) {
        if (event.code in BiosKeys) {
            return BiosKeys[event.code];
        }
        return event.key.length === 1 ? event.key.charCodeAt(0) & 0x7F : 0;
    }

    // The browser's own keys stay the browser's: its function keys (reload, fullscreen, the
    // developer tools...), Tab's focus moves and its shortcuts with Ctrl, Alt or the system key.
    function isBrowserKey(event) {
        return /^F[0-9]+$/.test(event.code) || event.code === 'Tab' || event.ctrlKey ||
            event.metaKey || event.altKey;
    }

    // Enter and Space on a focused button are the button's.
    function isControlKey(event) {
        return document.activeElement instanceof HTMLButtonElement &&
            ['Enter', 'NumpadEnter', 'Space'].includes(event.code);
    }

    document.addEventListener('keydown', (event) => {
        if (event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter')) {
            event.preventDefault();
            toggleFullscreen();
            return;
        }
        // The machine's own key, as in the window: the demo never sees it.
        if (event.code === 'Pause' && started && !finished) {
            event.preventDefault();
            if (!event.repeat) {
                ++pauseToggles;
            }
            return;
        }
        if (isBrowserKey(event) || isControlKey(event) || UnbufferedKeys.has(event.code)) {
            return;
        }
        if (event.code === 'Escape' &&
            (document.fullscreenElement || performance.now() - leftFullscreenMs < 500)) {
            event.preventDefault();
            if (document.fullscreenElement) {
                toggleFullscreen();
            }
            return;
        }
        if (!started) {
            if (!headless && event.code !== 'Escape') {
                startKey = event.code;
                event.preventDefault();
                start();
            }
            return;
        }
        if (finished || (event.repeat && event.code === startKey)) {
            return;
        }
        event.preventDefault();
        keys.push(biosKey(event));
    });
    document.addEventListener('keyup', (event) => {
        if (event.code === startKey) {
            startKey = null;
        }
    });
    screen.addEventListener('click', () => {
        if (!started && !headless) {
            start();
        }
    });
    // A tap on the picture pauses the demo, and the next one lets it go on.
    canvas.addEventListener('click', () => {
        if (running && !finished && mode === 0x13) {
            ++pauseToggles;
        }
    });
    playButton.addEventListener('click', (event) => {
        event.stopPropagation();
        if (!started) {
            start();
        }
    });
    // A new run from the start: the files come from the browser's cache.
    againButton.addEventListener('click', (event) => {
        event.stopPropagation();
        location.reload();
    });

    async function openAudioDevice() {
        if (!hasWebAudio) {
            showNotice('This browser has no Web Audio: Starwake plays without music.');
            return;
        }
        try {
            // The card's own rate, so that its samples reach the device unchanged; where a
            // browser will not run at that rate, the worklet resamples.
            try {
                audio.context = new AudioContext({sampleRate: CardRateHz,
                    latencyHint: 'interactive'});
            } catch (error) {
                audio.context = new AudioContext({latencyHint: 'interactive'});
            }
            const resumed = audio.context.resume();
            await audio.context.audioWorklet.addModule('audio-worklet.js');
            audio.node = new AudioWorkletNode(audio.context, 'starwake-card', {
                numberOfInputs: 0,
                outputChannelCount: [2],
                processorOptions: {sourceRateHz: CardRateHz},
            });
            audio.node.port.onmessage = (event) => {
                audio.played = event.data.played;
                audio.reportMs = performance.now();
                if (event.data.dry > audio.dry) {
                    audio.lead = Math.min(audio.lead + AudioLeadStepFrames,
                        LongestAudioLeadFrames);
                }
                audio.dry = event.data.dry;
            };
            audio.node.connect(audio.context.destination);
            await resumed;
            audio.ready = true;
        } catch (error) {
            showNotice(`No sound: ${error.message || error}`);
            if (audio.context) {
                audio.context.close().catch(() => {});
            }
            audio.context = null;
            audio.node = null;
        }
    }

    let runtimeReady = false;
    let banksReady = false;
    let audioSettled = headless;
    let running = false;

    // The gesture (or a headless run) starts the demo: the audio device first, as browsers
    // allow sound only from a gesture; the program once it and the banks are there.
    async function start() {
        started = true;
        showLoading();
        if (!headless) {
            await openAudioDevice();
        }
        audioSettled = true;
        run();
    }

    function run() {
        if (!runtimeReady || !banksReady || !audioSettled || running) {
            return;
        }
        running = true;
        cover.hidden = true;
        mode = 0x03;
        text.style.display = 'block';
        if (!headless) {
            canvas.style.display = 'none';
        }
        requestAnimationFrame(refresh);
        Module.callMain([]);
    }

    function ready() {
        if (headless && !started) {
            start();
        } else {
            run();
        }
    }

    // What is loading and how far: the bytes of each file so far, against the sizes the build
    // wrote into the page (after the transfer's compression is undone, so they add up).
    const ProgramFiles = ['starwake.js', 'starwake.wasm'];
    const sizes = (() => {
        try {
            return JSON.parse(document.querySelector('meta[name="starwake-sizes"]').content);
        } catch {
            return {};
        }
    })();
    const arrived = new Map();
    const sum = (names, table) => names.reduce((total, name) => total + (table[name] || 0), 0);
    const kilobytes = (bytes) => Math.ceil(bytes / 1000).toLocaleString('en');

    function showLoading() {
        if (headless || running) {
            return;
        }
        if (runtimeReady && banksReady) {
            progress.hidden = true;
            prompt.textContent = started ? 'Starting...' : 'Click or press a key to start';
            return;
        }
        const got = Object.fromEntries(arrived);
        const part = (what, names) => {
            const total = sum(names, sizes);
            const done = Math.min(sum(names, got), total || Infinity);
            return total > 0 ? `${what} ${kilobytes(done)} of ${kilobytes(total)} kB` :
                `${what} ${kilobytes(done)} kB`;
        };
        prompt.textContent = `${started ? 'Starts once loaded' : 'Loading'}: ` +
            `${part('the program', ProgramFiles)}, ${part('the sound banks', Banks)}`;
        const all = sum([...ProgramFiles, ...Banks], sizes);
        if (all > 0) {
            progress.value = Math.min(1, sum([...ProgramFiles, ...Banks], got) / all);
        } else {
            progress.removeAttribute('value');
        }
    }

    // The body of a response, counted into `arrived` chunk by chunk as it comes.
    function countedBody(response, name) {
        arrived.set(name, 0);
        return response.body.pipeThrough(new TransformStream({
            transform(chunk, controller) {
                arrived.set(name, arrived.get(name) + chunk.byteLength);
                showLoading();
                controller.enqueue(chunk);
            },
        }));
    }

    async function fetchCounted(name) {
        const response = await fetch(name);
        if (!response.ok) {
            return null;
        }
        return new Response(countedBody(response, name)).arrayBuffer();
    }

    // The program's .wasm compiles while it downloads, counted on the way.
    function instantiateProgram(imports, receive) {
        fetch('starwake.wasm').then((response) => {
            if (!response.ok) {
                throw new Error(`the server answered ${response.status}`);
            }
            const counted = new Response(countedBody(response, 'starwake.wasm'),
                {headers: {'Content-Type': 'application/wasm'}});
            if (typeof WebAssembly.instantiateStreaming === 'function') {
                return WebAssembly.instantiateStreaming(counted, imports);
            }
            return counted.arrayBuffer().then((bytes) => WebAssembly.instantiate(bytes, imports));
        }).then((result) => receive(result.instance, result.module)).catch((error) => {
            showNotice(`The program (starwake.wasm) could not be loaded: ${error.message}`);
        });
        return {};
    }

    // Each bank that downloads goes into the folder the program looks in; a missing one is
    // missing there too, and the program says so as it does for a missing file.
    const bankFiles = Promise.all(Banks.map((name) => fetchCounted(name).catch(() => null)));

    window.Module = {
        instantiateWasm: instantiateProgram,
        // The program's script runs from a copy in memory (it was counted as it came); the
        // names it asks for are the page's own.
        locateFile: (name) => name,
        print: (line) => console.log(line),
        printErr: (line) => console.warn(line),
        onRuntimeInitialized() {
            bankFiles.then((files) => {
                Module.FS.mkdir('/banks');
                files.forEach((bytes, i) => {
                    if (bytes) {
                        Module.FS.writeFile(`/banks/${Banks[i]}`, new Uint8Array(bytes));
                    }
                });
                banksReady = true;
                showLoading();
                ready();
            });
            runtimeReady = true;
            showLoading();
        },
        onAbort(what) {
            showNotice(`Starwake stopped with an error: ${what}`);
        },
        starwakePage: {
            flag: (name) => params.has(name),
            number: (name) => numbers[name],
            takeKey: () => keys.length ? keys.shift() : -1,
            takePauseToggles() {
                const toggles = pauseToggles;
                pauseToggles = 0;
                return toggles;
            },
            setPaused(isPaused) {
                paused = isPaused;
                showNotice(paused ? 'Paused: press a key or tap the picture to go on.' : '');
            },
            print(line) {
                text.textContent += line;
                transcript += line;
            },
            // The graphics mode set (on) or the text mode again (off).
            setDisplay(graphics) {
                if (!graphics && mode === 0x13) {
                    keepShownPage();
                }
                mode = graphics ? 0x13 : 0x03;
                // A mode set clears the screen.
                text.textContent = '';
                text.style.display = graphics && !headless ? 'none' : 'block';
                canvas.style.display = graphics || headless ? 'block' : 'none';
                layout();
            },
            showFrame(pixels, palette) {
                video = {pixels, palette};
            },
            frameShown(frame, periodMs) {
                if (frame === numbers['stop-after']) {
                    // The key arrives now and the demo may draw on until it looks: the page
                    // keeps this frame.
                    keepShownPage();
                }
                if (pacing.shown === 0) {
                    pacing.originMs = performance.now();
                }
                pacing.shown = frame;
                pacing.periodMs = periodMs;
            },
            openAudio: () => audio.ready,
            audioPlayed: () => audio.played,
            // From the last report, or from the moment the machine went on again: the worklet
            // reports nothing while it stands still.
            audioPlayedAgoMs: () => audio.played > 0 ?
                performance.now() - Math.max(audio.reportMs, audio.resumedMs) : 0,
            audioPause(isPaused) {
                if (!isPaused) {
                    audio.resumedMs = performance.now();
                }
                if (audio.node) {
                    audio.node.port.postMessage({paused: isPaused});
                }
            },
            audioWanted() {
                return Math.max(0, audio.played + audio.lead - audio.sent);
            },
            audioPlay(samples, count) {
                const chunk = Module.HEAP16.slice(samples >> 1, (samples >> 1) + count);
                audio.node.port.postMessage({samples: chunk}, [chunk.buffer]);
                audio.sent += count / 2;
            },
            audioKeep(samples, count) {
                kept.push(Module.HEAP16.slice(samples >> 1, (samples >> 1) + count));
                keptSamples += count;
            },
            closeAudio() {
                if (audio.context) {
                    audio.context.close().catch(() => {});
                }
                audio.ready = false;
            },
            finished(frames, ticks, fps) {
                finished = true;
                summary = {frames, ticks, fps};
                draw();
                const last = numbers['stop-after'] >= 0 && numbers['stop-after'] <= frames ?
                    numbers['stop-after'] : frames;
                if (isTestRun) {
                    document.title = `starwake: stopped after frame ${last}`;
                } else {
                    ending.hidden = false;
                    againButton.focus();
                }
            },
        },
    };

    // What tests and scripts read.
    window.starwake = {
        // The 76800 palette indices of the shown page, rows 0 to 239.
        frameIndices() {
            const shown = shownPage();
            return shown ? shown.indices.slice() : new Uint8Array(PagePixels);
        },
        // The shown page's palette: 256 entries of red, green and blue, 0 to 63.
        framePalette() {
            const shown = shownPage();
            return shown ? shown.palette.slice() : new Uint8Array(768);
        },
        // The card's output so far (headless runs), interleaved 16-bit stereo at 44100 Hz.
        audio() {
            const all = new Int16Array(keptSamples);
            let at = 0;
            for (const chunk of kept) {
                all.set(chunk, at);
                at += chunk.length;
            }
            return all;
        },
        // Frames shown so far and the frames the pacing had due by now; in a normal run, the
        // card's frames the audio device has played and the device frames it found none for.
        pacing() {
            const due = pacing.periodMs > 0 && pacing.shown > 0 ?
                Math.floor((performance.now() - pacing.originMs) / pacing.periodMs) + 1 :
                pacing.shown;
            return {shown: pacing.shown, due, audioPlayed: audio.played, audioDry: audio.dry,
                audioLead: audio.lead};
        },
        // After the end: frames, the BIOS ticks the demo measured, and the exact rate.
        summary: () => summary,
        // Every text the program printed, in order.
        transcript: () => transcript,
        // Whether the machine stands still (the Pause key or a tap on the picture).
        isPaused: () => paused,
        isFinished: () => finished,
    };

    layout();
    showLoading();
    context2d.fillStyle = '#000';
    context2d.fillRect(0, 0, Width, Height);
    const programMissing = () => showNotice('The program (starwake.js) could not be loaded.');
    fetchCounted('starwake.js').then((bytes) => {
        if (!bytes) {
            programMissing();
            return;
        }
        const program = document.createElement('script');
        program.src = URL.createObjectURL(new Blob([bytes], {type: 'text/javascript'}));
        program.onerror = programMissing;
        document.body.appendChild(program);
    }, programMissing);
}());
