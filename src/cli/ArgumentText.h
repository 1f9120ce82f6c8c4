#pragma once

#include <QtGlobal>

// Index of the first of the program's arguments (argv[1] on) whose bytes do not come back
// unchanged from the text Qt makes of them: on Unix an argument that is not valid UTF-8 turns
// into text with U+FFFD in it, and a folder named so would be another folder. -1 when every
// argument survives, and always on Windows, where Qt takes the arguments as text from the
// system. Pure.
int FirstUnfaithfulArgument(int argc, const char *const *argv);
