// Registry keys shared by the deliverables, the display driver and the loader. Key and value
// names are case-insensitive, as in every registry.
#ifndef QX4R_COMMON_REGISTRY_NAMES_H
#define QX4R_COMMON_REGISTRY_NAMES_H

// The client driver's options (under HKEY_LOCAL_MACHINE).
#define QX4R_OPENGL_OPTIONS_KEY "System\\CurrentControlSet\\Services\\qx4r\\OpenGL"
// The miniport's parameters: the video port's device key of the service.
#define QX4R_MINIPORT_DEVICE_KEY "SYSTEM\\CurrentControlSet\\Services\\QX4R\\Device0"
// The control panel's configuration store.
#define QX4R_CONTROL_KEY "SYSTEM\\CurrentControlSet\\Services\\QX4R\\Control"
// The system's registration of installable client drivers, and this board's entry in it.
#define QX4R_OPENGL_DRIVERS_KEY "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\OpenGLDrivers"
#define QX4R_OPENGL_DRIVER_NAME "ORV QX4R OpenGL Driver"

// Prefix of the environment variables that override the client driver's options.
#define QX4R_OPTION_ENVIRONMENT_PREFIX "ORV_GL_"

#endif
