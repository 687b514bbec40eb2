/* A small freeglut program, written as any Linux OpenGL 1.1 program is: a lit, smooth-shaded
 * spinning pyramid over a flat-shaded floor, drawn in immediate mode with depth testing into a
 * double-buffered window.
 *
 *   lit_shapes [--frames N] [--size WxH]
 *
 * With --frames it leaves after N frames and prints its frame rate, so that it can run
 * unattended. */
#include <GL/freeglut.h>
#include <GL/gl.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Zero means no limit: Display then keeps running until a key or the window ends the loop. A
   --frames value that is not a number also ends up as 0 through atoi. */
static int frameLimit = 0;
static int frames = 0;
static int startMs = 0;
static float angle = 30.0f;

/* The near plane spans -1 to 1 in height at distance 2, so the vertical view angle stays about 53
   degrees and only the width follows the window: 320x240 gives -1.333 to 1.333. A height of 0
   takes an aspect of 1 instead of dividing by zero. GL_MODELVIEW has to be selected again at the
   end, because Display loads its identity into whichever matrix is current. */
static void Reshape(int width, int height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    double aspect = height > 0 ? (double)width / (double)height : 1.0;
    glFrustum(-aspect, aspect, -1.0, 1.0, 2.0, 20.0);
    glMatrixMode(GL_MODELVIEW);
}

static void Floor(void)
{
    glDisable(GL_LIGHTING);
    glShadeModel(GL_FLAT);
    glBegin(GL_QUADS);
    for (int i = -4; i < 4; ++i) {
        for (int j = -4; j < 4; ++j) {
            /* The low bit gives the parity for negative sums too: cell (-4, -3) sums to -7 and
               takes the light colour. */
            if ((i + j) & 1) {
                glColor3f(0.85f, 0.85f, 0.80f);
            } else {
                glColor3f(0.20f, 0.30f, 0.55f);
            }
            /* Counter-clockwise as seen from above, so face culling keeps the floor for the raised
               eye. */
            glVertex3f((float)i, -1.0f, (float)j);
            glVertex3f((float)i, -1.0f, (float)j + 1.0f);
            glVertex3f((float)i + 1.0f, -1.0f, (float)j + 1.0f);
            glVertex3f((float)i + 1.0f, -1.0f, (float)j);
        }
    }
    glEnd();
}

static void Pyramid(void)
{
    static const float apex[3] = {0.0f, 1.2f, 0.0f};
    static const float base[4][3] = {{-1, -0.6f, -1}, {1, -0.6f, -1}, {1, -0.6f, 1}, {-1, -0.6f, 1}};
    static const float colours[4][4] = {
        {0.9f, 0.2f, 0.1f, 1}, {0.1f, 0.8f, 0.2f, 1}, {0.9f, 0.8f, 0.1f, 1}, {0.2f, 0.5f, 0.9f, 1}};
    glEnable(GL_LIGHTING);
    glShadeModel(GL_SMOOTH);
    glBegin(GL_TRIANGLES);
    for (int side = 0; side < 4; ++side) {
        const float* a = base[side];
        /* The mask closes the ring of corners: side 3 joins corner 3 to corner 0. */
        const float* b = base[(side + 1) & 3];
        /* The outward face normal: (apex - a) x (b - a). */
        float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        float v[3] = {apex[0] - a[0], apex[1] - a[1], apex[2] - a[2]};
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, colours[side]);
        float n[3] = {v[1] * u[2] - v[2] * u[1], v[2] * u[0] - v[0] * u[2], v[0] * u[1] - v[1] * u[0]};
        /* For side 0, u is (2, 0, 0) and v is (1, 1.8, 1), so n is (0, 2, -3.6), its length about
           4.12, and the unit normal about (0, 0.49, -0.87), up and outward. */
        float length = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        glNormal3f(n[0] / length, n[1] / length, n[2] / length);
        /* Starting with b makes the triangle counter-clockwise from outside; a first would turn it
           into a back face, which culling removes. */
        glVertex3fv(b);
        glVertex3fv(a);
        glVertex3fv(apex);
    }
    glEnd();
}

static void Display(void)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glTranslatef(0.0f, -0.3f, -6.0f);
    glRotatef(20.0f, 1.0f, 0.0f, 0.0f);
    Floor();
    glPushMatrix();
    glRotatef(angle, 0.0f, 1.0f, 0.0f);
    Pyramid();
    glPopMatrix();
    glutSwapBuffers();

    ++frames;
    angle += 2.0f;
    if (frameLimit > 0 && frames >= frameLimit) {
        double seconds = (glutGet(GLUT_ELAPSED_TIME) - startMs) / 1000.0;
        printf("%d frames in %.1f seconds = %.3f FPS\n", frames, seconds, seconds > 0 ? frames / seconds : 0.0);
        fflush(stdout);
        glutLeaveMainLoop();
    }
}

static void Idle(void)
{
    glutPostRedisplay();
}

static void Keyboard(unsigned char key, int x, int y)
{
    (void)x;
    (void)y;
    if (key == 27 || key == 'q') {
        glutLeaveMainLoop();
    }
}

int main(int argc, char** argv)
{
    int width = 320;
    int height = 240;
    glutInit(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frameLimit = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--size") == 0 && i + 1 < argc &&
                   sscanf(argv[++i], "%dx%d", &width, &height) == 2 && width > 0 && height > 0) {
        } else {
            fprintf(stderr, "usage: %s [--frames N] [--size WxH]\n", argv[0]);
            return 2;
        }
    }
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowPosition(0, 0);
    glutInitWindowSize(width, height);
    glutCreateWindow("lit shapes");
    /* By default freeglut ends the process when the window is closed; with this, glutMainLoop
       returns and main finishes normally. */
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);

    static const float light[4] = {1.0f, 2.0f, 4.0f, 0.0f};
    static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    static const float dim[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    /* The position is transformed by the modelview matrix of this moment, still the identity, so
       the light stays fixed to the eye while the pyramid turns. Its w of 0 makes it a direction. */
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, dim);
    glEnable(GL_LIGHT0);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glClearColor(0.05f, 0.05f, 0.08f, 1.0f);

    glutReshapeFunc(Reshape);
    glutDisplayFunc(Display);
    glutIdleFunc(Idle);
    glutKeyboardFunc(Keyboard);
    startMs = glutGet(GLUT_ELAPSED_TIME);
    glutMainLoop();
    return 0;
}
