/*
 * Holds the single dialog state and ties each test-page port mark to the opening lease recorded
 * when the test page opened that port.
 */
#include "link/dlgset/dialog_state.h"

namespace vrt::link {

DialogState dialogState;

void DialogState::MarkTestOpened(int32_t port) {
    testOpened[port] = 1;
    testOpening[port].emplace(port);
}

bool DialogState::TakeTestOpening(int32_t port) {
    const bool ours = testOpened[port] && testOpening[port] && testOpening[port]->valid();
    testOpened[port] = 0;
    testOpening[port].reset();
    return ours;
}

}  // namespace vrt::link
