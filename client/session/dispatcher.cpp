#include "dispatcher.h"

#include "zvtelecom.h"

Dispatcher::Dispatcher(ZvTelecom &telecom) : m_telecom(telecom) {}

void Dispatcher::handle(const Wire::ScannedBlock &block)
{
    for (const Wire::Message &message : block.messages)
        handle(block, message);
}

void Dispatcher::handle(const Wire::ScannedBlock &, const Wire::Message &message)
{
    switch (message.kind) {
    case Wire::Kind::Flash:
        m_telecom.startFlashing();
        break;
    default:
        // The street, chat and login messages are carried out by the main window's handlers.
        break;
    }
}
