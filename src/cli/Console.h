#pragma once

#include <QString>
#include <cstdio>

// Where the command line writes: results on standard output, progress, final lines and errors
// on standard error. A progress line is redrawn in place and only when standard error is a
// terminal; quiet leaves nothing but errors. Every line goes through TerminalText(): what came
// from the page or the server cannot reach the terminal as a control sequence.
class Console
{
public:
    Console(std::FILE *out, std::FILE *err, bool quiet, bool errIsTerminal);

    // Whether a file is an interactive terminal.
    static bool isTerminal(std::FILE *file);

    // A line of the result (notes, an address, a saved file's path) on standard output.
    void result(const QString &line);
    // A final line about one package on standard error.
    void status(const QString &line);
    // A failure on standard error, also when quiet.
    void error(const QString &line);
    // Redraws the progress line on a terminal; does nothing elsewhere or when quiet.
    void progress(const QString &line);

private:
    void endProgress();
    static void write(std::FILE *file, const QString &text);

    std::FILE *m_out;
    std::FILE *m_err;
    bool m_quiet;
    bool m_errIsTerminal;
    qsizetype m_progressWidth = 0; // length of the progress line on screen, 0 when none
};
