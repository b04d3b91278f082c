// The card's output on the audio device: chunks of interleaved 16-bit stereo from the program,
// played in order. The device's rate is normally the card's own (44100 Hz) and the samples go
// out unchanged; at another rate they are resampled linearly. Every 512 frames the worklet
// tells the page how many of the card's frames it has played, which is how far the program
// renders ahead, and how many device frames found the queue dry after the first chunk (the
// gaps). A dry queue plays silence and counts no card frame. While the machine is paused the
// worklet plays silence and keeps its queue for the moment it goes on.
'use strict';

const ReportFrames = 512;

class CardOutputProcessor extends AudioWorkletProcessor {
    constructor(options) {
        super();
        this.queue = [];
        this.chunk = null;
        this.at = 0;  // the next frame of `chunk`
        this.played = 0;
        this.dry = 0;
        this.sinceReport = 0;
        this.paused = false;
        // Card frames per device frame, and the position between the last two card frames.
        this.step = options.processorOptions.sourceRateHz / sampleRate;
        this.phase = 0;
        this.previous = [0, 0];
        this.current = [0, 0];
        this.port.onmessage = (event) => {
            if ('paused' in event.data) {
                this.paused = event.data.paused;
            } else {
                this.queue.push(event.data.samples);
            }
        };
    }

    // The next card frame into `frame`; false when none is queued.
    nextFrame(frame) {
        while (!this.chunk || this.at * 2 >= this.chunk.length) {
            if (this.queue.length === 0) {
                if (this.played > 0) {
                    ++this.dry;
                }
                return false;
            }
            this.chunk = this.queue.shift();
            this.at = 0;
        }
        frame[0] = this.chunk[2 * this.at] / 32768;
        frame[1] = this.chunk[2 * this.at + 1] / 32768;
        ++this.at;
        ++this.played;
        ++this.sinceReport;
        return true;
    }

    process(inputs, outputs) {
        const [left, right] = outputs[0];
        if (this.paused) {
            left.fill(0);
            right.fill(0);
            return true;
        }
        const frame = [0, 0];
        for (let i = 0; i < left.length; ++i) {
            if (this.step === 1) {
                if (!this.nextFrame(frame)) {
                    frame[0] = 0;
                    frame[1] = 0;
                }
                left[i] = frame[0];
                right[i] = frame[1];
                continue;
            }
            this.phase += this.step;
            while (this.phase >= 1) {
                if (!this.nextFrame(frame)) {
                    frame[0] = this.current[0];
                    frame[1] = this.current[1];
                    this.phase = 1;
                    break;
                }
                this.previous = this.current;
                this.current = [frame[0], frame[1]];
                this.phase -= 1;
            }
            const t = Math.min(this.phase, 1);
            left[i] = this.previous[0] + (this.current[0] - this.previous[0]) * t;
            right[i] = this.previous[1] + (this.current[1] - this.previous[1]) * t;
        }
        if (this.sinceReport >= ReportFrames) {
            this.sinceReport = 0;
            this.port.postMessage({played: this.played, dry: this.dry});
        }
        return true;
    }
}

registerProcessor('starwake-card', CardOutputProcessor);
