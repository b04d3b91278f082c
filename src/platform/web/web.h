// The browser back end: the page's clock (virtual in headless runs), its keyboard, its canvas
// and its Web Audio node. The only code that includes emscripten headers. The demo's waits
// yield to the browser through Asyncify: a poll or a paced frame sleeps, and the browser runs
// its tasks (drawing, input, audio) meanwhile.
#pragma once

#include <memory>

#include "platform/emulated_pc.h"
#include "platform/host_options.h"

namespace platform {

// The options the page's address selects: `headless` (virtual clock, no audio device, the
// card's output kept for the page), `stop-after=N`, `once`, `fps=N` and `no-sound`. Bank files
// are looked up in the folder the page wrote its downloads into.
HostOptions pageOptions();

// The machine in the page.
std::unique_ptr<EmulatedPc> makePagePc(const HostOptions& options);

}  // namespace platform
