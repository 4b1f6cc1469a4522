// Both players on a sound server, end to end: a private PulseAudio started
// by the test itself (its own temporary directory, one null sink that
// takes audio in real time, anonymous clients on its own socket, an idle
// exit as a safety net), stopped by its PID at the end. No system service
// is used or touched. Without the server binary these tests skip and say
// so; everything else here needs no sound device at all.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/bbs_records.h"
#include "fixtures/cmf_writer.h"
#include "fixtures/voc_writer.h"
#include "tests/support/console_lines.h"
#include "tests/support/console_run.h"
#include "tests/support/process_runner.h"

namespace {

bool ServerBinaryFound(std::string* path) {
  for (const char* candidate : {"/usr/bin/pulseaudio", "/usr/local/bin/pulseaudio"}) {
    if (access(candidate, X_OK) == 0) {
      *path = candidate;
      return true;
    }
  }
  return false;
}

bool SocketAnswers(const std::string& socket_path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  snprintf(address.sun_path, sizeof(address.sun_path), "%s", socket_path.c_str());
  const bool answered = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return answered;
}

sockaddr_in Loopback(int port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool LoopbackPortAnswers(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in address = Loopback(port);
  const bool answered =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return answered;
}

// A loopback port nobody listens on at the moment.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// A "server" that takes every connection (the kernel queues it) and never
// says a word: on a unix socket and on a loopback tcp port.
struct SilentServer {
  std::string root = MakeTempDirectory();
  std::string socket_path = root + "/native";
  int unix_fd = -1;
  int tcp_fd = -1;
  int tcp_port = 0;

  SilentServer() {
    unix_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof(address.sun_path), "%s", socket_path.c_str());
    bind(unix_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(unix_fd, 16);
    tcp_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in loopback = Loopback(0);
    bind(tcp_fd, reinterpret_cast<sockaddr*>(&loopback), sizeof(loopback));
    listen(tcp_fd, 16);
    socklen_t length = sizeof(loopback);
    getsockname(tcp_fd, reinterpret_cast<sockaddr*>(&loopback), &length);
    tcp_port = ntohs(loopback.sin_port);
  }
  ~SilentServer() {
    close(unix_fd);
    close(tcp_fd);
    RemoveTree(root);
  }
};

// The private server. Start() answers false (with the reason) when it
// cannot run; the destructor stops it by its PID and removes its directory.
struct PrivateServer {
  std::string root = MakeTempDirectory();
  std::string socket_path = root + "/native";
  int tcp_port = 0;  // with Start(true): it also listens on loopback tcp
  pid_t pid = -1;

  ~PrivateServer() {
    if (pid > 0) {
      kill(pid, SIGCONT);
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    RemoveTree(root);
  }

  bool Start(std::string* why, bool with_tcp = false) {
    std::string binary;
    if (!ServerBinaryFound(&binary)) {
      *why = "pulseaudio is not installed, so the sound-server path is not tested";
      return false;
    }
    mkdir((root + "/home").c_str(), 0700);
    mkdir((root + "/run").c_str(), 0700);
    std::string tcp;
    if (with_tcp) {
      tcp_port = FreeLoopbackPort();
      tcp = "load-module module-native-protocol-tcp auth-anonymous=1 listen=127.0.0.1 port=" +
            std::to_string(tcp_port) + "\n";
    }
    WriteFileBytes(root + "/server.pa",
                   "load-module module-native-protocol-unix socket=" + socket_path +
                       " auth-anonymous=1\n" + tcp +
                       "load-module module-null-sink sink_name=test rate=48000 channels=2\n"
                       "set-default-sink test\n");
    const std::vector<std::string> environment = {
        "HOME=" + root + "/home", "XDG_RUNTIME_DIR=" + root + "/run",
        "XDG_CONFIG_HOME=" + root + "/home", "PULSE_RUNTIME_PATH=" + root + "/run",
        "PULSE_STATE_PATH=" + root + "/state"};
    const std::vector<std::string> arguments = {binary,
                                                "-n",
                                                "-F",
                                                root + "/server.pa",
                                                "--daemonize=no",
                                                "--exit-idle-time=60",
                                                "--use-pid-file=no",
                                                "--log-level=info",
                                                "--log-target=file:" + root + "/server.log"};
    std::vector<char*> argv, envp;
    for (const std::string& text : arguments) argv.push_back(const_cast<char*>(text.c_str()));
    argv.push_back(nullptr);
    for (const std::string& text : environment) envp.push_back(const_cast<char*>(text.c_str()));
    envp.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    for (long waited_ms = 0; waited_ms < 10000; waited_ms += 10) {
      if (SocketAnswers(socket_path) && (tcp_port == 0 || LoopbackPortAnswers(tcp_port))) {
        return true;
      }
      if (waitpid(pid, nullptr, WNOHANG) == pid) break;
      usleep(10 * 1000);
    }
    *why = "the private pulseaudio did not start: " + ReadFileBytes(root + "/server.log");
    return false;
  }

  std::string Log() const { return ReadFileBytes(root + "/server.log"); }
  // The streams the server has made, each named in the log.
  int StreamsMade() const {
    const std::string log = Log();
    int count = 0;
    for (size_t at = log.find("Created input"); at != std::string::npos;
         at = log.find("Created input", at + 1)) {
      ++count;
    }
    return count;
  }
};

// A page run against the server: the BBS, the sound, what the environment
// says about the sound output.
struct ServerPage {
  std::string root = MakeTempDirectory();
  std::string system = root + "/bbs";
  std::string page = root + "/page";
  RunOptions options;

  ServerPage(const char* program, unsigned page_length_seconds, const std::string& sound_name,
             const std::string& sound) {
    mkdir(system.c_str(), 0755);
    mkdir(page.c_str(), 0755);
    WriteFileBytes(system + "/CONFIG.KOR", MakeConfigRecord(page_length_seconds));
    WriteFileBytes(system + "/CONSTANT.KOR", MakeConstantRecord());
    WriteFileBytes(page + "/" + sound_name, sound);
    options = PageRunOptions(program, system, page);
    options.arguments = {sound_name};
    options.cue = "S)top No More Pages";
    options.timeout_ms = 20000;
  }
  ~ServerPage() { RemoveTree(root); }

  // SDL_AUDIODRIVER as given (nullptr: unset), the rest added.
  void Environment(const char* sdl_driver, const std::vector<std::string>& more) {
    std::vector<std::string> environment;
    for (const std::string& entry : options.environment) {
      if (entry.rfind("SDL_AUDIODRIVER=", 0) != 0) environment.push_back(entry);
    }
    if (sdl_driver != nullptr) environment.push_back(std::string("SDL_AUDIODRIVER=") + sdl_driver);
    environment.insert(environment.end(), more.begin(), more.end());
    options.environment = environment;
  }
};

std::vector<std::string> ClientOf(const PrivateServer& server) {
  return {"PULSE_SERVER=unix:" + server.socket_path, "HOME=" + server.root + "/home"};
}

std::string EndsWith(const std::string& output, const std::string& line) {
  if (output.size() >= line.size() &&
      output.compare(output.size() - line.size(), line.size(), line) == 0) {
    return "";
  }
  return "output does not end with \"" + line + "\":\n" + output;
}

class SoundServer : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!server_.Start(&why)) GTEST_SKIP() << why;
  }
  PrivateServer server_;
};

// With SDL_AUDIODRIVER unset, or naming a server, a server that answers
// takes the page through the players' own client (its stream is named
// "page"; SDL's is not), the voice at the sound's own rate (the tone's
// 22,050 Hz become 22,222 Hz, a VOC time constant), the music at the
// output's; KORVAN_AUDIO_OUTPUT=sdl sends it through SDL at 44,100 Hz.
TEST_F(SoundServer, APageThatPlaysOutIsHeardThroughTheServerInRealTime) {
  struct Case {
    const char* program;
    const char* sdl_driver;
    const char* forced;
    bool own_client;
  };
  const Case cases[] = {
      {"korvplay", nullptr, nullptr, true},         {"korvplay", "pulseaudio", nullptr, true},
      {"korvplay", "pipewire,alsa", nullptr, true}, {"korvplay", "pulseaudio", "sdl", false},
      {"korcplay", nullptr, nullptr, true},         {"korcplay", "pulseaudio", "sdl", false},
  };
  for (const Case& page_case : cases) {
    const bool voice = std::string(page_case.program) == "korvplay";
    SCOPED_TRACE(testing::Message()
                 << page_case.program
                 << " SDL_AUDIODRIVER=" << (page_case.sdl_driver ? page_case.sdl_driver : "(unset)")
                 << " KORVAN_AUDIO_OUTPUT=" << (page_case.forced ? page_case.forced : "(unset)"));
    ServerPage page(page_case.program, 15, voice ? "PAGE.VOC" : "PAGE.CMF",
                    voice ? VocToneFile(1.0) : CmfHeldChordTune(1.0));
    std::vector<std::string> more = ClientOf(server_);
    if (page_case.forced != nullptr)
      more.push_back(std::string("KORVAN_AUDIO_OUTPUT=") + page_case.forced);
    page.Environment(page_case.sdl_driver, more);
    const std::string log_before = server_.Log();
    const RunResult result = RunProgram(page.options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(
        EndsWith(result.output, MarkedLine(voice ? "Page Completed : Exiting at Errorlevel 0"
                                                 : "Tune/Timer Expired : Exiting at Errorlevel 0")),
        "");
    // A real-time sink: the second of sound takes its second.
    EXPECT_GE(result.elapsed_ms, 1000);
    const std::string log = server_.Log().substr(log_before.size());
    EXPECT_NE(log.find("Created input"), std::string::npos) << log;
    EXPECT_EQ(log.find("Created input") != std::string::npos &&
                  log.find("\"page\" on test") != std::string::npos,
              page_case.own_client)
        << log;
    const char* const spec =
        voice && page_case.own_client ? "s16le 2ch 22222Hz" : "s16le 2ch 44100Hz";
    EXPECT_NE(log.find(spec), std::string::npos) << log;
  }
}

// SDL's library is loaded only where SDL plays: a page that the players'
// own client plays at the sound's rate never maps it (the dynamic loader
// names every library it loads when LD_DEBUG asks).
TEST_F(SoundServer, SdlIsLoadedOnlyWhenItPlays) {
  struct Case {
    const char* program;
    const char* forced;  // KORVAN_AUDIO_OUTPUT
    bool sdl_loaded;
  };
  const Case cases[] = {
      {"korvplay", nullptr, false},
      {"korcplay", nullptr, false},
      {"korvplay", "sdl", true},
  };
  for (const Case& load_case : cases) {
    SCOPED_TRACE(testing::Message() << load_case.program << " KORVAN_AUDIO_OUTPUT="
                                    << (load_case.forced ? load_case.forced : "(unset)"));
    const bool voice = std::string(load_case.program) == "korvplay";
    ServerPage page(load_case.program, 15, voice ? "PAGE.VOC" : "PAGE.CMF",
                    voice ? VocToneFile(0.5) : CmfHeldChordTune(0.5));
    std::vector<std::string> more = ClientOf(server_);
    more.push_back("LD_DEBUG=files");
    if (load_case.forced != nullptr) {
      more.push_back(std::string("KORVAN_AUDIO_OUTPUT=") + load_case.forced);
    }
    page.Environment(load_case.forced != nullptr ? "pulseaudio" : nullptr, more);
    const RunResult result = RunProgram(page.options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.error_output.find("libpulse"), std::string::npos) << result.error_output;
    EXPECT_EQ(result.error_output.find("libSDL2") != std::string::npos, load_case.sdl_loaded);
  }
}

// The sysop's key ends the page at once: the server's long buffer is
// flushed, not played out.
TEST_F(SoundServer, AKeyEndsAPageAtOnceThroughTheServer) {
  for (const char* program : {"korvplay", "korcplay"}) {
    SCOPED_TRACE(program);
    const bool voice = std::string(program) == "korvplay";
    ServerPage page(program, 30, voice ? "PAGE.VOC" : "PAGE.CMF",
                    voice ? VocToneFile(20.0) : CmfHeldChordTune(20.0));
    page.Environment(nullptr, ClientOf(server_));
    page.options.keys = {{500, "A"}};
    const RunResult result = RunProgram(page.options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(EndsWith(result.output, MarkedLine("Abort Page : Exiting at Errorlevel 1")), "");
    EXPECT_LT(result.elapsed_ms, 5000);
  }
}

// A server stopped (SIGSTOP) never holds the end. In the middle of a page
// (a moment after its stream was made): the key or the page time ends the
// program at once, with the errorlevel its line names, through the
// players' own client and through SDL's. Before the program starts: the
// client gives up on it after a short wait and SDL is not sent to the same
// server, so the player says it has no sound device (ALSA here has none).
TEST_F(SoundServer, AStalledServerNeverHoldsTheEnd) {
  enum Stall { kMidPage, kBeforeStart };
  struct Case {
    const char* program;
    const char* forced;  // KORVAN_AUDIO_OUTPUT
    Stall stall;
    bool key;  // A, else the page time (2 s) runs out
    std::string last_lines;
    int exit_code;
  };
  const Case cases[] = {
      {"korvplay", nullptr, kMidPage, true, MarkedLine("Abort Page : Exiting at Errorlevel 1"), 1},
      {"korvplay", nullptr, kMidPage, false, MarkedLine("Page Timed Out : Exiting at Errorlevel 0"),
       0},
      {"korvplay", "sdl", kMidPage, true, MarkedLine("Abort Page : Exiting at Errorlevel 1"), 1},
      {"korcplay", nullptr, kMidPage, true, MarkedLine("Abort Page : Exiting at Errorlevel 1"), 1},
      {"korcplay", nullptr, kMidPage, false,
       MarkedLine("Tune/Timer Expired : Exiting at Errorlevel 0"), 0},
      {"korcplay", "sdl", kMidPage, false,
       MarkedLine("Tune/Timer Expired : Exiting at Errorlevel 0"), 0},
      {"korvplay", nullptr, kBeforeStart, false, FatalErrorLines("Init Error."), 4},
      {"korcplay", nullptr, kBeforeStart, false, MarkedLine("SBFMDRV not loaded"), 0},
  };
  const std::string no_devices = server_.root + "/no-devices.conf";
  WriteFileBytes(no_devices, "");
  for (const Case& stall_case : cases) {
    SCOPED_TRACE(testing::Message()
                 << stall_case.program
                 << " KORVAN_AUDIO_OUTPUT=" << (stall_case.forced ? stall_case.forced : "(unset)")
                 << (stall_case.stall == kMidPage ? " mid-page" : " at the start")
                 << (stall_case.key ? ", key A" : ", page time"));
    const bool voice = std::string(stall_case.program) == "korvplay";
    ServerPage page(stall_case.program, stall_case.key ? 30 : 2, voice ? "PAGE.VOC" : "PAGE.CMF",
                    voice ? VocToneFile(20.0) : CmfHeldChordTune(20.0));
    std::vector<std::string> more = ClientOf(server_);
    more.push_back("ALSA_CONFIG_PATH=" + no_devices);
    if (stall_case.forced != nullptr) {
      more.push_back(std::string("KORVAN_AUDIO_OUTPUT=") + stall_case.forced);
      page.Environment("pulseaudio", more);
    } else {
      page.Environment(nullptr, more);
    }
    // The key comes well after the stall.
    if (stall_case.key) page.options.keys = {{1500, "A"}};
    const int streams_before = server_.StreamsMade();
    if (stall_case.stall == kBeforeStart) kill(server_.pid, SIGSTOP);
    RunResult result;
    std::atomic<bool> done{false};
    std::thread run([&] {
      result = RunProgram(page.options);
      done = true;
    });
    bool stalled = stall_case.stall == kBeforeStart;
    long stream_seen_ms = -1;
    while (!done && !stalled) {
      if (stream_seen_ms < 0 && server_.StreamsMade() > streams_before) stream_seen_ms = NowMs();
      // Mid-page: the stream is made and its first periods have gone out.
      if (stream_seen_ms >= 0 && NowMs() - stream_seen_ms >= 300) {
        kill(server_.pid, SIGSTOP);
        stalled = true;
      } else {
        usleep(2000);
      }
    }
    run.join();
    kill(server_.pid, SIGCONT);
    ASSERT_TRUE(stalled) << "the page ended before its stream was made:\n" << result.output;
    ASSERT_FALSE(result.timed_out) << result.output;
    EXPECT_EQ(result.term_signal, 0);
    EXPECT_EQ(result.exit_code, stall_case.exit_code);
    EXPECT_EQ(EndsWith(result.output, stall_case.last_lines), "");
    // Start, the 1.5 s to the key or the 2 s page, and the bounded close.
    EXPECT_LT(result.elapsed_ms, 6000);
  }
}

// A server that takes the connection and never answers (on its unix
// socket or on tcp; through the players' own client or SDL's): the open
// gives up after about a second and the page ends as it does without a
// device, SDL not tried after it; a SIGTERM meanwhile ends the program at
// once. Needs no sound server at all.
TEST(SilentServer, OpeningTheOutputIsBoundedAndASignalEndsItAtOnce) {
  struct Case {
    const char* program;
    bool tcp;
    const char* forced;  // KORVAN_AUDIO_OUTPUT (with SDL_AUDIODRIVER=pulseaudio)
    bool signal;         // SIGTERM 200 ms after the banner
  };
  const Case cases[] = {
      {"korvplay", false, nullptr, false}, {"korvplay", true, nullptr, false},
      {"korvplay", false, "sdl", false},   {"korcplay", false, nullptr, false},
      {"korcplay", true, "sdl", false},    {"korvplay", false, nullptr, true},
      {"korvplay", false, "sdl", true},    {"korcplay", true, nullptr, true},
  };
  SilentServer silent;
  const std::string no_devices = silent.root + "/no-devices.conf";
  WriteFileBytes(no_devices, "");
  for (const Case& silent_case : cases) {
    SCOPED_TRACE(testing::Message()
                 << silent_case.program << (silent_case.tcp ? " tcp" : " unix")
                 << " KORVAN_AUDIO_OUTPUT=" << (silent_case.forced ? silent_case.forced : "(unset)")
                 << (silent_case.signal ? ", SIGTERM" : ""));
    const bool voice = std::string(silent_case.program) == "korvplay";
    ServerPage page(silent_case.program, 30, voice ? "PAGE.VOC" : "PAGE.CMF",
                    voice ? VocToneFile(5.0) : CmfHeldChordTune(5.0));
    std::vector<std::string> more = {
        silent_case.tcp ? "PULSE_SERVER=tcp:127.0.0.1:" + std::to_string(silent.tcp_port)
                        : "PULSE_SERVER=unix:" + silent.socket_path,
        "HOME=" + silent.root, "ALSA_CONFIG_PATH=" + no_devices};
    if (silent_case.forced != nullptr) {
      more.push_back(std::string("KORVAN_AUDIO_OUTPUT=") + silent_case.forced);
    }
    page.Environment(silent_case.forced != nullptr ? "pulseaudio" : nullptr, more);
    if (silent_case.signal) page.options.signal_after_ms = 200;
    const RunResult result = RunProgram(page.options);
    ASSERT_FALSE(result.timed_out) << result.output;
    EXPECT_EQ(result.term_signal, 0);
    if (silent_case.signal) {
      // The banner, 200 ms, the signal's moment of grace: well before the
      // second the open would take.
      EXPECT_EQ(result.exit_code, 255) << result.output;
      EXPECT_LT(result.elapsed_ms, 900) << result.output;
      continue;
    }
    EXPECT_EQ(result.exit_code, voice ? 4 : 0);
    EXPECT_EQ(EndsWith(result.output,
                       voice ? FatalErrorLines("Init Error.") : MarkedLine("SBFMDRV not loaded")),
              "");
    EXPECT_GE(result.elapsed_ms, 900);
    EXPECT_LT(result.elapsed_ms, 2500);
  }
}

// A server stopped or killed in the middle of a page with no page time:
// the player goes on by its own clock, the page ends when its sound would
// have ("Page Completed", "Tune/Timer Expired"), and standard error has
// one line saying the sound server stopped.
TEST_F(SoundServer, AServerThatStopsMidPageLeavesThePageToItsOwnClock) {
  struct Case {
    const char* program;
    const char* forced;  // KORVAN_AUDIO_OUTPUT (with SDL_AUDIODRIVER=pulseaudio)
    int signal_number;   // sent to the server a moment into the page
  };
  // The killed server goes last: nothing plays after it.
  const Case cases[] = {
      {"korvplay", nullptr, SIGSTOP}, {"korvplay", "sdl", SIGSTOP},
      {"korcplay", nullptr, SIGSTOP}, {"korcplay", "sdl", SIGSTOP},
      {"korvplay", nullptr, SIGKILL},
  };
  constexpr double kSoundSeconds = 4.0;
  for (const Case& stop_case : cases) {
    SCOPED_TRACE(testing::Message() << stop_case.program << " KORVAN_AUDIO_OUTPUT="
                                    << (stop_case.forced ? stop_case.forced : "(unset)")
                                    << " signal " << stop_case.signal_number);
    const bool voice = std::string(stop_case.program) == "korvplay";
    ServerPage page(stop_case.program, 0, voice ? "PAGE.VOC" : "PAGE.CMF",
                    voice ? VocToneFile(kSoundSeconds) : CmfHeldChordTune(kSoundSeconds));
    std::vector<std::string> more = ClientOf(server_);
    if (stop_case.forced != nullptr) {
      more.push_back(std::string("KORVAN_AUDIO_OUTPUT=") + stop_case.forced);
      page.Environment("pulseaudio", more);
    } else {
      page.Environment(nullptr, more);
    }
    const int streams_before = server_.StreamsMade();
    RunResult result;
    std::atomic<bool> done{false};
    std::thread run([&] {
      result = RunProgram(page.options);
      done = true;
    });
    bool stopped = false;
    long stream_seen_ms = -1;
    while (!done && !stopped) {
      if (stream_seen_ms < 0 && server_.StreamsMade() > streams_before) stream_seen_ms = NowMs();
      // Well into the page: an idle null sink starts its first stream
      // only when its long idle block ends (up to 2 s).
      if (stream_seen_ms >= 0 && NowMs() - stream_seen_ms >= 2500) {
        kill(server_.pid, stop_case.signal_number);
        stopped = true;
      } else {
        usleep(2000);
      }
    }
    run.join();
    kill(server_.pid, SIGCONT);
    ASSERT_TRUE(stopped) << "the page ended before its stream was made:\n" << result.output;
    ASSERT_FALSE(result.timed_out) << result.output;
    EXPECT_EQ(result.exit_code, 0) << result.error_output;
    EXPECT_EQ(
        EndsWith(result.output, MarkedLine(voice ? "Page Completed : Exiting at Errorlevel 0"
                                                 : "Tune/Timer Expired : Exiting at Errorlevel 0")),
        "");
    EXPECT_EQ(result.error_output, std::string(stop_case.program) +
                                       ": the sound server stopped taking sound; the page goes "
                                       "on without it\n");
    // The sound's own time: not cut short, nor held up by the stall more
    // than the idle sink's start and the second that tells a stall.
    EXPECT_GE(result.elapsed_ms, kSoundSeconds * 1000 - 300);
    EXPECT_LT(result.elapsed_ms, kSoundSeconds * 1000 + 3500);
  }
}

// The BBS on one machine, the sysop at his own desktop: the page reaches
// his sound server over the network (PULSE_SERVER=tcp:HOST:PORT, here on
// loopback) and his terminal (KORVAN_CONSOLE), where he answers it, while
// the caller's connection stays on standard input and output.
TEST(SoundServerOverTcp, APageReachesTheSysopsDesktopAndHisKeyAnswersIt) {
  PrivateServer server;
  std::string why;
  if (!server.Start(&why, true)) GTEST_SKIP() << why;
  const ConsoleAnswer cases[] = {
      {"korvplay", "PAGE.VOC", "Playing PAGE.VOC", "c",
       "\xFE Chat Request : Exiting at Errorlevel 3", 3},
      {"korcplay", "PAGE.CMF", "S)top No More Pages", "A",
       "\xFE Abort Page : Exiting at Errorlevel 1", 1},
  };
  for (const ConsoleAnswer& c : cases) {
    SCOPED_TRACE(c.program);
    const bool voice = std::string(c.program) == "korvplay";
    ServerPage page(c.program, 30, c.sound, voice ? VocToneFile(20.0) : CmfHeldChordTune(20.0));
    page.Environment(nullptr, {"PULSE_SERVER=tcp:127.0.0.1:" + std::to_string(server.tcp_port),
                               "HOME=" + server.root + "/home"});
    const std::string log_before = server.Log();
    // The caller types C on his connection: it must not count.
    const ConsoleRun run = RunWithConsole(page.options, "CCCC", c.cue, c.key);
    ExpectAnsweredOnTheConsole(run, c.line, c.errorlevel);
    // The page's own stream, on the server it reached over tcp.
    const std::string log = server.Log().substr(log_before.size());
    EXPECT_NE(log.find("\"page\" on test"), std::string::npos) << log;
  }
}

// Without a sound device (no server answering, ALSA without a single
// device), the console's standard error carries nothing but the programs'
// own lines: ALSA's "ALSA lib ..." complaints appear only when
// KORVAN_SDL_LOG asks for the sound output's log. Needs no server.
TEST(NoSoundDevice, StandardErrorCarriesOnlyTheProgramsOwnLines) {
  struct Case {
    const char* program;
    const char* sdl_driver;  // nullptr: unset
    bool log_wanted;
  };
  const Case cases[] = {
      {"korvplay", nullptr, false}, {"korvplay", "alsa", false}, {"korvplay", "alsa", true},
      {"korcplay", nullptr, false}, {"korcplay", "alsa", false}, {"korcplay", nullptr, true},
  };
  const std::string root = MakeTempDirectory();
  WriteFileBytes(root + "/no-devices.conf", "");
  for (const Case& device_case : cases) {
    SCOPED_TRACE(testing::Message() << device_case.program << " SDL_AUDIODRIVER="
                                    << (device_case.sdl_driver ? device_case.sdl_driver : "(unset)")
                                    << (device_case.log_wanted ? " KORVAN_SDL_LOG=1" : ""));
    const bool voice = std::string(device_case.program) == "korvplay";
    ServerPage page(device_case.program, 5, voice ? "PAGE.VOC" : "PAGE.CMF",
                    voice ? VocToneFile(0.5) : CmfHeldChordTune(0.5));
    std::vector<std::string> more = {"PULSE_SERVER=unix:" + root + "/no-server", "HOME=" + root,
                                     "ALSA_CONFIG_PATH=" + root + "/no-devices.conf"};
    if (device_case.log_wanted) more.push_back("KORVAN_SDL_LOG=1");
    page.Environment(device_case.sdl_driver, more);
    page.options.cue.clear();
    const RunResult result = RunProgram(page.options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.output.find(voice ? VocPlayerBanner() : CmfPlayerBanner()), 0u)
        << result.output;
    EXPECT_EQ(EndsWith(result.output,
                       voice ? FatalErrorLines("Init Error.") : MarkedLine("SBFMDRV not loaded")),
              "");
    if (device_case.log_wanted) {
      EXPECT_NE(result.error_output.find("ALSA lib"), std::string::npos) << result.error_output;
    } else {
      EXPECT_EQ(result.error_output, "");
    }
  }
  RemoveTree(root);
}

}  // namespace
