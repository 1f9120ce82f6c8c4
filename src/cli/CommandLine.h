#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for, as read by QCommandLineParser.
struct CommandLine
{
    enum class Action
    {
        Help,    // text holds the help, for standard output
        Version, // text holds "norvel-dl <version>", for standard output
        Usage,   // text holds the one-line complaint and hint, for standard error
        Check,   // --check
        Get,     // --get antivirus|firewall|both
    };

    Action action = Action::Usage;
    QString text;
    bool antivirus = false; // --get antivirus or both
    bool firewall = false;  // --get firewall or both
    QString folder;         // --dir; empty for the current folder
    bool force = false;     // --force
    bool quiet = false;     // --quiet
    bool verbose = false;   // --verbose
};

// Reads the arguments of the program (the program's own name first, as QCoreApplication hands
// them). Pure apart from QCoreApplication's name and version, which go into the texts.
CommandLine ParseCommandLine(const QStringList &arguments);
