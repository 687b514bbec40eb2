// Draws a frame and leaves with its context current, its window mapped and nothing destroyed,
// as many programs do (what the program itself asked Xlib for it gives back, so that a leak
// check sees the library's part only). Exit status 0 when the frame showed.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

int main()
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 1, None};
    XVisualInfo* visual = glXChooseVisual(dpy, DefaultScreen(dpy), attributes);
    if (!visual) {
        return 3;
    }
    XSetWindowAttributes window = {};
    window.colormap = XCreateColormap(dpy, DefaultRootWindow(dpy), visual->visual, AllocNone);
    Window id = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 40, 40, 0, visual->depth, InputOutput,
                              visual->visual, CWColormap, &window);
    XMapWindow(dpy, id);
    GLXContext context = glXCreateContext(dpy, visual, nullptr, True);
    GLXContext second = glXCreateContext(dpy, visual, context, True);
    XFree(visual);
    if (!context || !second || !glXMakeCurrent(dpy, id, context)) {
        return 4;
    }
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glXSwapBuffers(dpy, id);
    XImage* image = XGetImage(dpy, id, 20, 20, 1, 1, AllPlanes, ZPixmap);
    bool shown = image && (XGetPixel(image, 0, 0) & 0xFFFFFF) == 0x00FF00;
    if (image) {
        XDestroyImage(image);
    }
    // Begun but never ended, too.
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0);
    return shown ? 0 : 5;
}
