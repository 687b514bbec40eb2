// The common frame of the workstation's fuzzers: seeding, a time or input budget, replay of one
// failing input, a watchdog for calls that must return within a bound, and the report.
//
//   fuzzer [--seconds S] [--runs N] [--seed X] [--replay X] [--verbose]
//
// Every input is made from its own 64-bit seed, derived from the run's seed and the input's
// number, so that one failing input replays alone with --replay and the seed printed with the
// failure. A crash or sanitizer report prints that seed too.
#ifndef QX4R_TESTS_FUZZ_DRIVER_H
#define QX4R_TESTS_FUZZ_DRIVER_H

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace fuzz {

// xoshiro256** seeded through splitmix64: fast, and the same sequence on every machine.
class Rng {
public:
    explicit Rng(uint64_t seed)
    {
        for (uint64_t& word : s_) {
            seed += 0x9E3779B97F4A7C15ull;
            uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
    }
    uint64_t Next()
    {
        uint64_t result = Rotl(s_[1] * 5, 7) * 9;
        uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = Rotl(s_[3], 45);
        return result;
    }
    uint32_t U32() { return (uint32_t)(Next() >> 32); }
    // Uniform in [0, n); 0 when n is 0.
    uint64_t Below(uint64_t n) { return n == 0 ? 0 : Next() % n; }
    // Uniform in [low, high].
    int64_t Range(int64_t low, int64_t high) { return low + (int64_t)Below((uint64_t)(high - low) + 1); }
    bool Chance(int percent) { return (int)Below(100) < percent; }
    double Unit() { return (double)(Next() >> 11) * (1.0 / 9007199254740992.0); }
    template <typename T>
    const T& Pick(const std::vector<T>& items)
    {
        return items[Below(items.size())];
    }
    template <typename T, std::size_t N>
    const T& Pick(const T (&items)[N])
    {
        return items[Below(N)];
    }

    // Numbers that find faults: NaN, infinities, the extremes, denormals, zero of both signs,
    // and ordinary values of several magnitudes.
    double ExtremeDouble()
    {
        static const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<double>::max(),
                                          -std::numeric_limits<double>::max(),
                                          (double)std::numeric_limits<float>::max(),
                                          -(double)std::numeric_limits<float>::max(),
                                          std::numeric_limits<double>::denorm_min(),
                                          (double)std::numeric_limits<float>::denorm_min(),
                                          0.0,
                                          -0.0,
                                          1e30,
                                          -1e30,
                                          1e10,
                                          -1e10,
                                          2147483648.0,
                                          -2147483649.0,
                                          4294967296.0,
                                          65536.0,
                                          1.0,
                                          -1.0,
                                          0.5};
        switch (Below(4)) {
        case 0: return Pick(specials);
        case 1: return (Unit() * 2 - 1) * 2;
        case 2: return (Unit() * 2 - 1) * 300;
        default: return (Unit() * 2 - 1) * std::pow(10.0, (double)Range(-8, 40));
        }
    }
    float ExtremeFloat() { return (float)ExtremeDouble(); }
    int32_t ExtremeInt()
    {
        static const int32_t specials[] = {0, 1, -1, 2, 3, 4, 7, 8, 16, 255, 256, 1024, 2048, 4096, 65535, 65536,
                                           1 << 20, 1 << 30, 0x7FFFFFFF, (int32_t)0x80000000, -2, -256, -65536};
        switch (Below(3)) {
        case 0: return Pick(specials);
        case 1: return (int32_t)Range(-8, 300);
        default: return (int32_t)U32();
        }
    }

private:
    static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t s_[4];
};

inline uint64_t InputSeed(uint64_t runSeed, uint64_t input)
{
    Rng mix(runSeed ^ (input * 0xD1B54A32D192ED03ull));
    return mix.Next();
}

// ---- the report of a failing input -------------------------------------------------------------

struct Current {
    const char* fuzzer = "fuzzer";
    std::atomic<uint64_t> seed{0};
    std::atomic<bool> inInput{false};
};

inline Current& TheCurrent()
{
    static Current current;
    return current;
}

// Async-signal-safe: writes "fuzzer: input seed 0x... failed; replay: fuzzer --replay 0x...".
inline void WriteReplayLine(const char* why)
{
    Current& c = TheCurrent();
    if (!c.inInput.load()) {
        return;
    }
    char hex[19] = "0x";
    uint64_t seed = c.seed.load();
    for (int i = 0; i < 16; ++i) {
        hex[2 + i] = "0123456789abcdef"[(seed >> (60 - 4 * i)) & 0xF];
    }
    hex[18] = 0;
    const char* parts[] = {"\n", c.fuzzer, ": ", why, " in the input of seed ", hex, "; replay it with: ", c.fuzzer,
                           " --replay ", hex, "\n"};
    for (const char* part : parts) {
        ssize_t ignored = ::write(2, part, std::strlen(part));
        (void)ignored;
    }
}

inline void OnDeadlySignal(int signal)
{
    WriteReplayLine(signal == SIGSEGV   ? "a segmentation fault"
                    : signal == SIGBUS  ? "a bus error"
                    : signal == SIGFPE  ? "an arithmetic fault"
                    : signal == SIGILL  ? "an illegal instruction"
                                        : "an abort");
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

inline void OnSanitizerDeath()
{
    WriteReplayLine("a sanitizer report");
}

// A failure found by the input: the message, the replay line, and the end of the program.
[[noreturn]] inline void Fail(const std::string& message)
{
    std::fprintf(stderr, "\n%s: %s\n", TheCurrent().fuzzer, message.c_str());
    std::fflush(stderr);
    WriteReplayLine("a failure");
    std::_Exit(1);
}

#define FUZZ_CHECK(condition, message)                                                                       \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            ::fuzz::Fail(std::string("check failed: ") + #condition + ": " + (std::string)(message));      \
        }                                                                                                    \
    } while (0)

// ---- the watchdog ----------------------------------------------------------------------------------

// Calls that must return within a bound arm it; a call still running at the bound is a hang, and
// since a hung board thread cannot be stopped, the program reports it and ends.
class Watchdog {
public:
    Watchdog()
        : thread_([this] { Watch(); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void Arm(double seconds, const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        what_ = what;
        deadline_ = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        armed_ = true;
        seconds_ = seconds;
        wake_.notify_all();
    }
    void Disarm()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = false;
    }

private:
    void Watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            if (!armed_) {
                wake_.wait(lock);
                continue;
            }
            if (wake_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ && !stop_ &&
                std::chrono::steady_clock::now() >= deadline_) {
                char seconds[32];
                std::snprintf(seconds, sizeof(seconds), "%.0f", seconds_);
                Fail(what_ + " did not return within " + seconds + " s (a hang)");
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::string what_;
    std::chrono::steady_clock::time_point deadline_{};
    double seconds_ = 0;
    bool armed_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// Arms the watchdog for one scope.
class Bound {
public:
    Bound(Watchdog& dog, double seconds, const std::string& what) : dog_(dog) { dog_.Arm(seconds, what); }
    ~Bound() { dog_.Disarm(); }
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;

private:
    Watchdog& dog_;
};

// ---- the main loop ---------------------------------------------------------------------------------

struct Options {
    double seconds = 5;
    uint64_t runs = 0;  // 0: as many as the time allows
    uint64_t seed = 0;
    bool seedGiven = false;
    bool replay = false;
    uint64_t replaySeed = 0;
    bool verbose = false;
};

inline bool ParseOptions(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        const char* v = nullptr;
        if (arg == "--seconds" && (v = value("--seconds"))) {
            options->seconds = std::strtod(v, nullptr);
        } else if (arg == "--runs" && (v = value("--runs"))) {
            options->runs = std::strtoull(v, nullptr, 0);
        } else if (arg == "--seed" && (v = value("--seed"))) {
            options->seed = std::strtoull(v, nullptr, 0);
            options->seedGiven = true;
        } else if (arg == "--replay" && (v = value("--replay"))) {
            options->replay = true;
            options->replaySeed = std::strtoull(v, nullptr, 0);
        } else if (arg == "--verbose") {
            options->verbose = true;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--seconds S] [--runs N] [--seed X] [--replay X] [--verbose]\n"
                         "  --seconds S  run for S seconds (default 5)\n"
                         "  --runs N     stop after N inputs\n"
                         "  --seed X     the run's seed (default: from the clock)\n"
                         "  --replay X   run only the input of seed X, as printed with a failure\n",
                         argv[0]);
            return false;
        }
    }
    return true;
}

// Runs `input` for every input seed until the budget is spent. `input` reports what it found
// with Fail (or a crash); returning means the input found nothing.
inline int Run(const char* name, int argc, char** argv, const std::function<void(uint64_t seed, bool verbose)>& input)
{
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        return 2;
    }
    Current& current = TheCurrent();
    current.fuzzer = name;
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        std::signal(signal, OnDeadlySignal);
    }
    if (__sanitizer_set_death_callback) {
        __sanitizer_set_death_callback(OnSanitizerDeath);
    }
    if (options.replay) {
        std::printf("%s: replaying the input of seed 0x%016llx\n", name, (unsigned long long)options.replaySeed);
        std::fflush(stdout);
        current.seed = options.replaySeed;
        current.inInput = true;
        input(options.replaySeed, true);
        current.inInput = false;
        std::printf("%s: the input of seed 0x%016llx found nothing\n", name, (unsigned long long)options.replaySeed);
        return 0;
    }
    uint64_t seed = options.seedGiven
                        ? options.seed
                        : (uint64_t)std::chrono::steady_clock::now().time_since_epoch().count() ^ ((uint64_t)getpid() << 32);
    std::printf("%s: seed 0x%016llx, budget %.0f s%s\n", name, (unsigned long long)seed, options.seconds,
                options.runs ? (", at most " + std::to_string(options.runs) + " inputs").c_str() : "");
    std::fflush(stdout);
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    uint64_t done = 0;
    while ((options.runs == 0 || done < options.runs) && (elapsed() < options.seconds || (done == 0))) {
        uint64_t inputSeed = InputSeed(seed, done);
        current.seed = inputSeed;
        current.inInput = true;
        if (options.verbose) {
            std::printf("%s: input %llu, seed 0x%016llx\n", name, (unsigned long long)done, (unsigned long long)inputSeed);
            std::fflush(stdout);
        }
        auto began = std::chrono::steady_clock::now();
        input(inputSeed, options.verbose);
        current.inInput = false;
        ++done;
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (took > 2.0) {
            // Not a failure, but the kind of input that comes close to one.
            std::printf("%s: the input of seed 0x%016llx took %.1f s\n", name, (unsigned long long)inputSeed, took);
            std::fflush(stdout);
        }
    }
    std::printf("%s: %llu inputs in %.1f s, nothing found\n", name, (unsigned long long)done, elapsed());
    return 0;
}

// The whole main of a fuzzer: Run with a `Fuzzer` made at the first input (so that a command
// line error or --help needs no workstation) and kept for the rest; its Input takes the seed, and
// the verbose flag when it has use for it.
template <typename Fuzzer>
int Main(const char* name, int argc, char** argv)
{
    std::unique_ptr<Fuzzer> fuzzer;
    return Run(name, argc, argv, [&](uint64_t seed, bool verbose) {
        if (!fuzzer) {
            fuzzer = std::make_unique<Fuzzer>();
        }
        if constexpr (requires { fuzzer->Input(seed, verbose); }) {
            fuzzer->Input(seed, verbose);
        } else {
            fuzzer->Input(seed);
        }
    });
}

}  // namespace fuzz

#endif
