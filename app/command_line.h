#pragma once
// The program's command line: what this run is asked to do before any
// servent starts. --help, --version and every mistake end the run at once.
#include "transfers/magnet.h"

#include <QString>
#include <optional>

namespace qv {

struct Command_Line {
    QString config_dir;           // --config-dir: the folder for settings and state
    bool headless = false;        // --headless: no window, the servent and its web page only
    int port = -1;                // --port: the listening port of this run only; -1 keeps the saved one
    std::optional<Magnet> magnet; // a magnet link given as the argument
    QString magnet_link;          // the link as given, handed to a copy already running
    std::optional<int> exit_code; // set when the run ends here, its text already printed
};

// Reads argv. Help and version print to standard output and exit with 0; an
// unknown option, a missing or bad value or an argument that is no magnet
// link prints why to standard error and exits with 2.
Command_Line Parse_Command_Line(int& argc, char** argv);

} // namespace qv
