// The suite's one product version. The Windows files' version resources, the tool's --version
// and the control panel's version checks all read it from here, so the three deliverables can
// never disagree about which release they belong to.
#pragma once

#define QX4R_VERSION_MAJOR 1
#define QX4R_VERSION_MINOR 0
#define QX4R_VERSION_PATCH 0
#define QX4R_VERSION_BUILD 1

#define QX4R_VERSION_STRINGIZE2(x) #x
#define QX4R_VERSION_STRINGIZE(x) QX4R_VERSION_STRINGIZE2(x)
// "1.0.0.1": the form a version resource's FileVersion and ProductVersion strings take.
#define QX4R_VERSION_STRING                                                                       \
  QX4R_VERSION_STRINGIZE(QX4R_VERSION_MAJOR) "." QX4R_VERSION_STRINGIZE(QX4R_VERSION_MINOR) "."  \
  QX4R_VERSION_STRINGIZE(QX4R_VERSION_PATCH) "." QX4R_VERSION_STRINGIZE(QX4R_VERSION_BUILD)
// The comma-separated form FILEVERSION and PRODUCTVERSION statements of a resource script take.
#define QX4R_VERSION_COMMAS QX4R_VERSION_MAJOR, QX4R_VERSION_MINOR, QX4R_VERSION_PATCH, QX4R_VERSION_BUILD
