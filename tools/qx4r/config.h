// qx4r config: the control panel's configurations from the command line, over the simulated
// workstation's registry.
#ifndef QX4R_TOOLS_CONFIG_H
#define QX4R_TOOLS_CONFIG_H

namespace qx4r {

// argv[0] is the subcommand (list, show, modify, ...). Returns the process exit code.
int ConfigCommand(int argc, char** argv);
void ConfigUsage();

}  // namespace qx4r

#endif
