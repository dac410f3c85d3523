/*
 * Screen probe for the side-by-side viewer benchmark (bench/peers). Times what a user sees on an X
 * screen (Xvfb), whatever program draws it.
 *
 *   screen_probe show   MARK [--timeout MS] [--key KEYSYM | --click X,Y | --exec PIDFILE -- CMD ARGS...]
 *       Starts the clock, then presses KEYSYM (XTest, to the focused window), clicks the main
 *       button at the screen point X,Y (the pointer is moved there first, before the clock starts)
 *       or starts CMD (its pid goes to PIDFILE; it keeps running), and prints the milliseconds
 *       until MARK is on screen.
 *       MARK is "R,G,B/R,G,B": every benchmark photo carries, in its middle, a block whose left half
 *       is the first colour and right half the second, unique to that photo. The photo counts as
 *       shown once both halves cover at least 100 points of a 6-pixel grid over the whole screen
 *       (about 60 x 60 pixels each): a thumbnail of the photo stays below that, the photo
 *       itself (fitted to a window) is far above it.
 *   screen_probe settle --exec PIDFILE [--quiet MS] [--timeout MS] -- CMD ARGS...
 *       Starts CMD and prints the milliseconds until the last change of the screen, once it has
 *       not changed for --quiet MS (the first complete frame of whatever CMD draws). With
 *       SCREEN_PROBE_TRACE set, every change is also listed on standard error.
 *   screen_probe ping   [--window ID] --duration MS
 *       (or until SIGTERM) Measures the main-loop latency of the window's program: every 10 ms sends it the window
 *       manager's _NET_WM_PING (a GTK program answers it from its main loop) and prints the
 *       longest round trip, how many took over 50 ms, how many were sent and lost, and the longest
 *       round trip of an idle window answered by the probe itself (the X server's own delay).
 *       Without --window: the first managed client window (_NET_CLIENT_LIST).
 *
 * Screen grabs use MIT-SHM (a copy of the frame buffer, about a millisecond under Xvfb); the
 * screen is polled every 4 ms, which bounds the resolution of each figure.
 */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#define GRID 6
#define TOLERANCE 14
#define MIN_POINTS 100
#define POLL_US 4000

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static void die(const char *msg) {
  fprintf(stderr, "screen_probe: %s\n", msg);
  exit(1);
}

typedef struct {
  Display *dpy;
  Window root;
  int width, height;
  XImage *img;
  XShmSegmentInfo shm;
  int use_shm;
} Grabber;

static void grab_open(Grabber *g, Display *dpy) {
  g->dpy = dpy;
  g->root = DefaultRootWindow(dpy);
  XWindowAttributes attrs;
  XGetWindowAttributes(dpy, g->root, &attrs);
  g->width = attrs.width;
  g->height = attrs.height;
  g->use_shm = XShmQueryExtension(dpy);
  g->img = NULL;
  if (g->use_shm) {
    g->img = XShmCreateImage(dpy, attrs.visual, attrs.depth, ZPixmap, NULL, &g->shm, g->width, g->height);
    g->shm.shmid = shmget(IPC_PRIVATE, (size_t)g->img->bytes_per_line * g->img->height, IPC_CREAT | 0600);
    if (g->shm.shmid < 0) die("shmget failed");
    g->shm.shmaddr = g->img->data = shmat(g->shm.shmid, NULL, 0);
    g->shm.readOnly = False;
    XShmAttach(dpy, &g->shm);
    XSync(dpy, False);
    shmctl(g->shm.shmid, IPC_RMID, NULL); /* freed once both sides detach */
  }
}

static void grab(Grabber *g) {
  if (g->use_shm) {
    XShmGetImage(g->dpy, g->root, g->img, 0, 0, AllPlanes);
  } else {
    if (g->img) XDestroyImage(g->img);
    g->img = XGetImage(g->dpy, g->root, 0, 0, g->width, g->height, AllPlanes, ZPixmap);
  }
}

static inline uint32_t pixel_at(Grabber *g, int x, int y) {
  /* 24/32-bit TrueColor (Xvfb -screen WxHx24): 0x00RRGGBB in a 32-bit word. */
  return *(uint32_t *)(g->img->data + (size_t)y * g->img->bytes_per_line + (size_t)x * 4);
}

static int near(uint32_t p, const int rgb[3]) {
  int r = (p >> 16) & 255, gr = (p >> 8) & 255, b = p & 255;
  return abs(r - rgb[0]) <= TOLERANCE && abs(gr - rgb[1]) <= TOLERANCE && abs(b - rgb[2]) <= TOLERANCE;
}

static int mark_shown(Grabber *g, const int a[3], const int b[3]) {
  int na = 0, nb = 0;
  for (int y = GRID / 2; y < g->height; y += GRID)
    for (int x = GRID / 2; x < g->width; x += GRID) {
      uint32_t p = pixel_at(g, x, y);
      if (near(p, a)) na++;
      else if (near(p, b)) nb++;
    }
  return na >= MIN_POINTS && nb >= MIN_POINTS;
}

static uint64_t grid_hash(Grabber *g) {
  uint64_t h = 1469598103934665603ull;
  for (int y = 1; y < g->height; y += 3)
    for (int x = 1; x < g->width; x += 3) h = (h ^ pixel_at(g, x, y)) * 1099511628211ull;
  return h;
}

/* The points grid_hash samples, copied (into buf, or a new buffer). */
static uint32_t *grid_copy(Grabber *g, uint32_t *buf) {
  size_t n = (size_t)((g->height + 1) / 3) * ((g->width + 1) / 3), i = 0;
  if (!buf) buf = calloc(n, sizeof *buf);
  for (int y = 1; y < g->height; y += 3)
    for (int x = 1; x < g->width; x += 3) buf[i++] = pixel_at(g, x, y);
  return buf;
}

/* How many sampled points differ from buf; buf then holds the current ones. */
static int grid_diff(Grabber *g, uint32_t *buf) {
  int n = 0;
  size_t i = 0;
  for (int y = 1; y < g->height; y += 3)
    for (int x = 1; x < g->width; x += 3, i++) {
      uint32_t p = pixel_at(g, x, y);
      if (buf[i] != p) n++;
      buf[i] = p;
    }
  return n;
}

static pid_t start(char **argv, const char *pidfile) {
  pid_t pid = fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    setsid(); /* its own process group: the benchmark ends it and its helpers together */
    dup2(2, 1); /* our standard output carries the figure; the program's output goes with errors */
    execvp(argv[0], argv);
    _exit(127);
  }
  FILE *f = fopen(pidfile, "w");
  if (!f) die("cannot write the pid file");
  fprintf(f, "%d\n", (int)pid);
  fclose(f);
  return pid;
}

static void press(Display *dpy, const char *keysym_name) {
  KeySym ks = XStringToKeysym(keysym_name);
  if (ks == NoSymbol) die("unknown key");
  KeyCode kc = XKeysymToKeycode(dpy, ks);
  XTestFakeKeyEvent(dpy, kc, True, CurrentTime);
  XTestFakeKeyEvent(dpy, kc, False, CurrentTime);
  XFlush(dpy);
}

static void point_at(Display *dpy, int x, int y) {
  XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
  XFlush(dpy);
  usleep(150000);  // hover effects under the pointer settle before the clock starts
}

static void click(Display *dpy) {
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  XFlush(dpy);
}

static void parse_mark(const char *s, int a[3], int b[3]) {
  if (sscanf(s, "%d,%d,%d/%d,%d,%d", &a[0], &a[1], &a[2], &b[0], &b[1], &b[2]) != 6) die("MARK is R,G,B/R,G,B");
}

static Window first_client(Display *dpy) {
  Atom list = XInternAtom(dpy, "_NET_CLIENT_LIST", False), type;
  int format;
  unsigned long n = 0, after;
  unsigned char *data = NULL;
  Window w = 0;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), list, 0, 1024, False, XA_WINDOW, &type, &format, &n, &after,
                         &data) == Success && data) {
    if (n > 0) w = ((Window *)data)[0];
    XFree(data);
  }
  return w;
}

static volatile sig_atomic_t stop_asked = 0;
static void on_stop(int sig) {
  (void)sig;
  stop_asked = 1;
}

/* The pinged window may close before the probe is told to stop: its requests then fail, harmlessly. */
static int ignore_x_error(Display *dpy, XErrorEvent *ev) {
  (void)dpy;
  (void)ev;
  return 0;
}

/* Round trips of pings sent to one window, by sequence number. */
typedef struct {
  Window win;
  double sent[100000];
  int answered[100000];
  int n, over, lost;
  double worst;
} Pings;

static void send_ping(Display *dpy, Atom protocols, Atom net_ping, Pings *p, double t) {
  if (p->n >= (int)(sizeof p->sent / sizeof p->sent[0])) return;
  XEvent ev = {0};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = p->win;
  ev.xclient.message_type = protocols;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)net_ping;
  ev.xclient.data.l[1] = p->n + 1; /* the "timestamp" comes back unchanged: our sequence number */
  ev.xclient.data.l[2] = (long)p->win;
  XSendEvent(dpy, p->win, False, NoEventMask, &ev);
  p->sent[p->n++] = t;
}

static void note_answer(Pings *p, long seq) {
  if (seq < 1 || seq > p->n || p->answered[seq - 1]) return;
  p->answered[seq - 1] = 1;
  double rtt = now_ms() - p->sent[seq - 1];
  if (rtt > p->worst) p->worst = rtt;
  if (rtt > 50) p->over++;
}

/* Pings still unanswered at the end count with their age so far. */
static void count_lost(Pings *p) {
  double end = now_ms();
  for (int i = 0; i < p->n; i++)
    if (!p->answered[i] && end - p->sent[i] > 200) {
      p->lost++;
      if (end - p->sent[i] > p->worst) p->worst = end - p->sent[i];
    }
}

/* Besides the program's window, pings an unmapped window of the probe's own second connection,
 * answered as a GTK program answers, at once: its round trips are the X server's share of the
 * program's figure (the server is one thread, and a busy screen delays every client). */
static int ping(Display *dpy, Window win, double duration) {
  XSetErrorHandler(ignore_x_error);
  signal(SIGTERM, on_stop);
  signal(SIGINT, on_stop);
  Window root = DefaultRootWindow(dpy);
  Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  Atom net_ping = XInternAtom(dpy, "_NET_WM_PING", False);
  XSelectInput(dpy, root, SubstructureNotifyMask);
  Display *own = XOpenDisplay(NULL);
  if (!own) die("cannot open the display");
  static Pings program, reference;
  program.win = win;
  reference.win = XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 1, 1, 0, 0, 0);
  XSync(own, False);
  double t0 = now_ms(), next = t0;
  while (!stop_asked && now_ms() - t0 < duration) {
    double t = now_ms();
    if (t >= next) {
      send_ping(dpy, protocols, net_ping, &program, t);
      send_ping(dpy, protocols, net_ping, &reference, t);
      XFlush(dpy);
      next += 10;
    }
    while (XPending(own)) {
      XEvent ev;
      XNextEvent(own, &ev);
      if (ev.type == ClientMessage && (Atom)ev.xclient.data.l[0] == net_ping) {
        ev.xclient.window = DefaultRootWindow(own);
        XSendEvent(own, ev.xclient.window, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XFlush(own);
      }
    }
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type != ClientMessage || ev.xclient.message_type != protocols ||
          (Atom)ev.xclient.data.l[0] != net_ping)
        continue;
      if (ev.xclient.data.l[2] == (long)win) note_answer(&program, ev.xclient.data.l[1]);
      else if (ev.xclient.data.l[2] == (long)reference.win) note_answer(&reference, ev.xclient.data.l[1]);
    }
    usleep(1000);
  }
  count_lost(&program);
  count_lost(&reference);
  printf("%.0f %d %d %d %.0f\n", program.worst, program.over, program.n, program.lost, reference.worst);
  fflush(stdout);
  return 0;
}

int main(int argc, char **argv) {
  if (argc < 2) die("usage: screen_probe show|settle|ping ...");
  const char *mode = argv[1];
  const char *mark = NULL, *key = NULL, *pidfile = NULL, *at = NULL;
  double timeout = 15000, quiet = 2000, duration = 0;
  Window win = 0;
  char **cmd = NULL;
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "--timeout") && i + 1 < argc) timeout = atof(argv[++i]);
    else if (!strcmp(argv[i], "--quiet") && i + 1 < argc) quiet = atof(argv[++i]);
    else if (!strcmp(argv[i], "--duration") && i + 1 < argc) duration = atof(argv[++i]);
    else if (!strcmp(argv[i], "--key") && i + 1 < argc) key = argv[++i];
    else if (!strcmp(argv[i], "--click") && i + 1 < argc) at = argv[++i];
    else if (!strcmp(argv[i], "--window") && i + 1 < argc) win = strtoul(argv[++i], NULL, 0);
    else if (!strcmp(argv[i], "--exec") && i + 1 < argc) pidfile = argv[++i];
    else if (!strcmp(argv[i], "--")) { cmd = argv + i + 1; break; }
    else if (!mark) mark = argv[i];
    else die("unexpected argument");
  }
  Display *dpy = XOpenDisplay(NULL);
  if (!dpy) die("cannot open the display");

  if (!strcmp(mode, "ping")) {
    if (!win) win = first_client(dpy);
    if (!win) die("no window to ping");
    return ping(dpy, win, duration);
  }

  Grabber g;
  grab_open(&g, dpy);
  if (!strcmp(mode, "show")) {
    int a[3], b[3];
    if (!mark) die("show needs MARK");
    parse_mark(mark, a, b);
    int x = 0, y = 0;
    if (at) {
      if (sscanf(at, "%d,%d", &x, &y) != 2) die("--click takes X,Y");
      point_at(dpy, x, y);
    }
    double t0 = now_ms();
    if (key) press(dpy, key);
    else if (at) click(dpy);
    else if (cmd && pidfile) start(cmd, pidfile);
    for (;;) {
      grab(&g);
      double t = now_ms() - t0;
      if (mark_shown(&g, a, b)) {
        printf("%.1f\n", t);
        return 0;
      }
      if (t > timeout) {
        printf("timeout\n");
        return 2;
      }
      usleep(POLL_US);
    }
  }
  if (!strcmp(mode, "settle")) {
    if (!cmd || !pidfile) die("settle needs --exec PIDFILE -- CMD");
    grab(&g);
    uint64_t last = grid_hash(&g);
    double t0 = now_ms(), changed = -1;
    /* SCREEN_PROBE_TRACE=1: every change also goes to standard error, with how many of the sampled
       points differ from the previous grab, to see which steps a start draws in. */
    int trace = getenv("SCREEN_PROBE_TRACE") != NULL;
    uint32_t *before = trace ? grid_copy(&g, NULL) : NULL;
    start(cmd, pidfile);
    for (;;) {
      usleep(POLL_US);
      grab(&g);
      double t = now_ms() - t0;
      uint64_t h = grid_hash(&g);
      if (h != last) {
        last = h;
        changed = t;
        if (trace) fprintf(stderr, "change %.1f ms: %d points\n", t, grid_diff(&g, before));
      }
      if (changed >= 0 && t - changed >= quiet) {
        printf("%.1f\n", changed);
        return 0;
      }
      if (t > timeout) {
        printf("timeout\n");
        return 2;
      }
    }
  }
  die("unknown mode");
  return 1;
}
