// The entry point of the page: the options from its address, the web back end, then the demo.
#include "control/control.h"
#include "platform/web/web.h"

int main() {
    const auto machine = platform::makePagePc(platform::pageOptions());
    static_cast<void>(machine->openOutputs());
    const int status = control::runDemo(*machine);
    machine->finish();
    return status;
}
