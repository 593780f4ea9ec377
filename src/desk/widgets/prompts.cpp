// The installed prompts, with the toolkit's boxes as the default.
#include "desk/widgets/prompts.h"

#include "desk/widgets/toolkit_prompts.h"

namespace {

Prompts* installed = nullptr; // GUI thread only

} // namespace

Prompts& Prompts::current() {
    if (installed != nullptr) {
        return *installed;
    }
    static ToolkitPrompts toolkit;
    return toolkit;
}

Prompts* Prompts::install(Prompts* prompts) {
    Prompts* previous = installed;
    installed = prompts;
    return previous;
}
