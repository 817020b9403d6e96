// The benchmark's screen recorder: grabs the whole root window through
// MIT-SHM (as ffmpeg's x11grab does) at a fixed rate and, for each frame,
// finds where pixels of one colour lie (the spotlight's hole shows the bare
// background, the floor's square is magenta). The frames are kept in memory
// and printed at the end, so writing them out costs nothing while capturing.
//
// Usage: glowdeck-screen-capture --seconds S --colour RRGGBB [--fps 60]
//          [--tolerance 6] [--region X0,Y0,X1,Y1] [--stride 2]
// Prints one line a frame, "<CLOCK_MONOTONIC s> <centroid x> <centroid y> <count>"
// (the centroid "- -" when no pixel matched), then "# frames N late L
// grab_ms_mean G cpu_percent C". Exit 2 on bad arguments or without a usable
// display.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

struct Region {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
};

struct Options {
  double seconds = 0;
  double fps = 60;
  Rgb colour;
  int tolerance = 6;
  std::optional<Region> region;  // the whole screen without one
  int stride = 2;
};

struct Frame {
  double t = 0;  // CLOCK_MONOTONIC, when the grab returned
  double sum_x = 0, sum_y = 0;
  long count = 0;
};

struct Error {
  std::string message;
};

constexpr const char* kUsage =
    "usage: glowdeck-screen-capture --seconds S --colour RRGGBB [--fps 60] [--tolerance 6]\n"
    "                               [--region X0,Y0,X1,Y1] [--stride 2]\n";

template <typename T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<Rgb> parse_colour(std::string_view text) {
  if (text.size() != 6) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + 6, value, 16);
  if (ec != std::errc{} || end != text.data() + 6) return std::nullopt;
  return Rgb{int(value >> 16 & 0xff), int(value >> 8 & 0xff), int(value & 0xff)};
}

std::optional<Region> parse_region(std::string_view text) {
  int values[4];
  for (int i = 0; i < 4; ++i) {
    size_t comma = i < 3 ? text.find(',') : text.size();
    if (comma == std::string_view::npos) return std::nullopt;
    auto value = parse_number<int>(text.substr(0, comma));
    if (!value) return std::nullopt;
    values[i] = *value;
    text.remove_prefix(i < 3 ? comma + 1 : comma);
  }
  Region region{values[0], values[1], values[2], values[3]};
  if (region.x0 < 0 || region.y0 < 0 || region.x1 <= region.x0 || region.y1 <= region.y0)
    return std::nullopt;
  return region;
}

std::variant<Options, Error> parse_options(int argc, char** argv) {
  Options options;
  bool have_seconds = false, have_colour = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view name = argv[i];
    if (i + 1 >= argc) return Error{std::string(name) + " needs a value"};
    std::string_view value = argv[++i];
    auto bad = [&] { return Error{"bad value for " + std::string(name) + ": '" + std::string(value) + "'"}; };
    if (name == "--seconds") {
      auto v = parse_number<double>(value);
      if (!v || !(*v > 0) || *v > 3600) return bad();
      options.seconds = *v;
      have_seconds = true;
    } else if (name == "--fps") {
      auto v = parse_number<double>(value);
      if (!v || !(*v > 0) || *v > 1000) return bad();
      options.fps = *v;
    } else if (name == "--colour") {
      auto v = parse_colour(value);
      if (!v) return bad();
      options.colour = *v;
      have_colour = true;
    } else if (name == "--tolerance") {
      auto v = parse_number<int>(value);
      if (!v || *v < 0 || *v > 255) return bad();
      options.tolerance = *v;
    } else if (name == "--region") {
      auto v = parse_region(value);
      if (!v) return bad();
      options.region = *v;
    } else if (name == "--stride") {
      auto v = parse_number<int>(value);
      if (!v || *v < 1) return bad();
      options.stride = *v;
    } else {
      return Error{"unknown argument '" + std::string(name) + "'"};
    }
  }
  if (!have_seconds || !have_colour) return Error{"--seconds and --colour are required"};
  return options;
}

double seconds_of(const timespec& ts) { return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9; }

timespec now_monotonic() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts;
}

timespec add_ns(timespec ts, long long ns) {
  long long total = ts.tv_nsec + ns;
  ts.tv_sec += time_t(total / 1'000'000'000);
  ts.tv_nsec = long(total % 1'000'000'000);
  return ts;
}

bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

double cpu_seconds_used() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// XShmAttach fails asynchronously (a server on another host, another IPC
// namespace): the error arrives through the handler, not as a return value.
int g_x_error = 0;
int record_x_error(Display*, XErrorEvent* event) {
  g_x_error = event->error_code;
  return 0;
}

// Xlib's own handler exits with 1: a server lost mid-capture is a display
// error like the others.
int lost_display(Display*) {
  std::fprintf(stderr, "glowdeck-screen-capture: lost the connection to the X server\n");
  std::_Exit(2);
}

int shift_of(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// One shared-memory image of the whole root window.
struct Grabber {
  Display* display = nullptr;
  Window root = 0;
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  int red_shift = 0, green_shift = 0, blue_shift = 0;

  ~Grabber() {
    if (image) {
      XShmDetach(display, &shm);
      XDestroyImage(image);  // frees the XImage, not the segment's data
      shmdt(shm.shmaddr);
    }
    if (display) XCloseDisplay(display);
  }
};

std::optional<Error> open_grabber(Grabber& grabber) {
  const char* name = std::getenv("DISPLAY");
  XSetIOErrorHandler(lost_display);
  grabber.display = XOpenDisplay(nullptr);
  if (!grabber.display) {
    if (!name || !*name) return Error{"cannot open an X display: DISPLAY is not set"};
    return Error{std::string("cannot open the X display '") + name + "'"};
  }
  Display* display = grabber.display;
  if (!XShmQueryExtension(display)) return Error{"the X server has no MIT-SHM extension"};
  int screen = DefaultScreen(display);
  grabber.root = RootWindow(display, screen);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, grabber.root, &attributes);
  XImage* image = XShmCreateImage(display, attributes.visual, unsigned(attributes.depth), ZPixmap,
                                  nullptr, &grabber.shm, unsigned(attributes.width),
                                  unsigned(attributes.height));
  if (!image) return Error{"XShmCreateImage failed"};
  if (image->bits_per_pixel != 32 || image->red_mask == 0 || image->green_mask == 0 ||
      image->blue_mask == 0) {
    Error error{"unsupported root window format: " + std::to_string(image->bits_per_pixel) +
                " bits a pixel (32 bits, 8 a channel, expected)"};
    XDestroyImage(image);
    return error;
  }
  grabber.shm.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(image->height),
                             IPC_CREAT | 0600);
  if (grabber.shm.shmid < 0) {
    XDestroyImage(image);
    return Error{std::string("shmget failed: ") + std::strerror(errno)};
  }
  grabber.shm.shmaddr = image->data = static_cast<char*>(shmat(grabber.shm.shmid, nullptr, 0));
  if (grabber.shm.shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(grabber.shm.shmid, IPC_RMID, nullptr);
    image->data = nullptr;
    XDestroyImage(image);
    return Error{std::string("shmat failed: ") + std::strerror(errno)};
  }
  grabber.shm.readOnly = False;
  XErrorHandler previous = XSetErrorHandler(record_x_error);
  XShmAttach(display, &grabber.shm);
  XSync(display, False);
  XSetErrorHandler(previous);
  // Marked for removal at once: the segment goes with us, however we end.
  shmctl(grabber.shm.shmid, IPC_RMID, nullptr);
  grabber.image = image;
  if (g_x_error != 0) {
    XDestroyImage(image);
    shmdt(grabber.shm.shmaddr);
    grabber.image = nullptr;
    return Error{"the X server could not attach the shared memory (MIT-SHM unusable here)"};
  }
  grabber.red_shift = shift_of(image->red_mask);
  grabber.green_shift = shift_of(image->green_mask);
  grabber.blue_shift = shift_of(image->blue_mask);
  return std::nullopt;
}

// The sum of the coordinates and the count of the pixels within `tolerance`
// of `colour` per channel, on every `stride`-th column and row of `region`.
void find_colour(const Grabber& grabber, const Options& options, const Region& region,
                 Frame& frame) {
  const XImage& image = *grabber.image;
  const Rgb& want = options.colour;
  const int tol = options.tolerance;
  double sum_x = 0, sum_y = 0;
  long count = 0;
  for (int y = region.y0; y < region.y1; y += options.stride) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.data + size_t(y) * size_t(image.bytes_per_line));
    long row_count = 0;
    double row_sum_x = 0;
    for (int x = region.x0; x < region.x1; x += options.stride) {
      uint32_t pixel = row[x];
      int r = int(pixel >> grabber.red_shift & 0xff);
      int g = int(pixel >> grabber.green_shift & 0xff);
      int b = int(pixel >> grabber.blue_shift & 0xff);
      if (std::abs(r - want.r) <= tol && std::abs(g - want.g) <= tol && std::abs(b - want.b) <= tol) {
        row_sum_x += x;
        ++row_count;
      }
    }
    sum_x += row_sum_x;
    sum_y += double(y) * double(row_count);
    count += row_count;
  }
  frame.sum_x = sum_x;
  frame.sum_y = sum_y;
  frame.count = count;
}

int run(const Options& options) {
  Grabber grabber;
  if (auto error = open_grabber(grabber)) {
    std::fprintf(stderr, "glowdeck-screen-capture: %s\n", error->message.c_str());
    return 2;
  }
  const int width = grabber.image->width, height = grabber.image->height;
  Region region = options.region.value_or(Region{0, 0, width, height});
  if (region.x1 > width || region.y1 > height) {
    std::fprintf(stderr, "glowdeck-screen-capture: the region %d,%d,%d,%d is not inside the %dx%d screen\n",
                 region.x0, region.y0, region.x1, region.y1, width, height);
    return 2;
  }

  const auto period_ns = static_cast<long long>(std::llround(1e9 / options.fps));
  const auto frames_wanted = static_cast<size_t>(std::llround(options.seconds * options.fps));
  std::vector<Frame> frames;
  frames.reserve(frames_wanted);
  long late = 0;
  double grab_seconds = 0;
  const double cpu_start = cpu_seconds_used();
  const timespec start = now_monotonic();
  for (size_t i = 0; i < frames_wanted; ++i) {
    // Every frame's time from the start, so a late frame does not shift the rest.
    const timespec due = add_ns(start, period_ns * static_cast<long long>(i + 1));
    if (before(now_monotonic(), due)) {
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
      }
    } else {
      ++late;
    }
    const timespec grab_start = now_monotonic();
    if (!XShmGetImage(grabber.display, grabber.root, grabber.image, 0, 0, AllPlanes)) {
      std::fprintf(stderr, "glowdeck-screen-capture: XShmGetImage failed at frame %zu\n", i);
      return 2;
    }
    Frame frame;
    frame.t = seconds_of(now_monotonic());
    grab_seconds += frame.t - seconds_of(grab_start);
    find_colour(grabber, options, region, frame);
    frames.push_back(frame);
  }
  const double elapsed = seconds_of(now_monotonic()) - seconds_of(start);
  const double cpu = cpu_seconds_used() - cpu_start;

  for (const Frame& frame : frames) {
    if (frame.count == 0) {
      std::printf("%.6f - - 0\n", frame.t);
    } else {
      std::printf("%.6f %.2f %.2f %ld\n", frame.t, frame.sum_x / double(frame.count),
                  frame.sum_y / double(frame.count), frame.count);
    }
  }
  std::printf("# frames %zu late %ld grab_ms_mean %.3f cpu_percent %.1f\n", frames.size(), late,
              frames.empty() ? 0.0 : 1000.0 * grab_seconds / double(frames.size()),
              elapsed > 0 ? 100.0 * cpu / elapsed : 0.0);
  return std::fflush(stdout) == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parse_options(argc, argv);
  if (auto* error = std::get_if<Error>(&parsed)) {
    std::fprintf(stderr, "glowdeck-screen-capture: %s\n%s", error->message.c_str(), kUsage);
    return 2;
  }
  return run(std::get<Options>(parsed));
}
