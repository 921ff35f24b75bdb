#pragma once

#include <QByteArray>

// What the program does when a signal that ends a program and can be caught arrives (SIGINT from
// Ctrl+C, SIGTERM, SIGHUP, SIGQUIT, ...), before it ends by that signal as it would have, as GNU
// sort removes its temporary files: it removes the hidden names of new files, and ends a line it
// left open on standard error. Handlers are set, the first time anything is held here, for each
// of those signals whose action is still the default one (one ignored by nohup keeps it). Every
// call may come from any thread at any moment.
namespace core::EndingSignals {

// A slot that holds the name, to be removed at such a signal, or -1 where none is free or the name
// is too long.
int removeAtEnd(const QByteArray& name);
// The name is no longer removed. A slot that a handler has begun to clear stays taken: the
// program is ending then.
void release(int slot);

// Whether a line is open on standard error (a progress line rewritten in place), to be ended with
// a newline at such a signal, so that what the shell writes next starts on a line of its own.
void setLineOpen(bool open);

}  // namespace core::EndingSignals
