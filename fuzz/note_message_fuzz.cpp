// Note messages come from the server (the user's other machines, or anyone who writes to
// him): the reader must take any bytes without crashing or reading past them, and what it
// reads must be written back to the same message.
#include "ZUD/Marks/Data/ControlNotepad.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const QByteArray input(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));
    TNoteMessage msg;
    bool idRead = false;
    QString error;
    const TNoteMessageRead read = ReadNoteMessage(input, msg, idRead, error);
    if (read == nmrBroken && error.isEmpty())
        __builtin_trap();
    if (read == nmrRead) {
        if (msg.Kind < kNoteKindNew || msg.Kind > kNoteKindDeleted || !idRead)
            __builtin_trap();
        // Written again and read again, the message is the same.
        TNoteMessage again;
        bool idAgain = false;
        if (ReadNoteMessage(BuildNoteMessage(msg), again, idAgain, error) != nmrRead || again.ID != msg.ID
            || again.Kind != msg.Kind || again.Content != msg.Content || again.Caption != msg.Caption)
            __builtin_trap();
    }
    return 0;
}
