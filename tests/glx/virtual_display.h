// A virtual X server for the GLX tests: Xvfb on a display number of its own, stopped with the
// object. Test processes start servers in parallel, and a number just given up by a server that
// is still going away (its abstract socket lingers) would take the new server's clients: so each
// process tries numbers of its own in a high range, where neither its neighbours nor desktop
// servers are.
#ifndef QX4R_TESTS_GLX_VIRTUAL_DISPLAY_H
#define QX4R_TESTS_GLX_VIRTUAL_DISPLAY_H

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

class VirtualDisplay {
public:
    // `depth` is the screen depth (24, or 8 for a server without deep visuals). Empty name() when
    // Xvfb is not installed or did not start.
    explicit VirtualDisplay(int depth = 24, const char* size = "640x480", std::vector<std::string> extra = {})
    {
        std::string screen = std::string(size) + "x" + std::to_string(depth);
        for (int attempt = 0; attempt < 12 && name_.empty(); ++attempt) {
            int number = 300 + static_cast<int>((getpid() * 37 + attempt * 101) % 3000);
            struct stat seen;
            if (stat(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), &seen) == 0) {
                continue;
            }
            pid_ = fork();
            if (pid_ == 0) {
                // The server's chatter and its hold on our output pipes stay out of the way.
                int quiet = open("/dev/null", O_RDWR);
                dup2(quiet, 1);
                dup2(quiet, 2);
                std::vector<std::string> words = {"Xvfb", ":" + std::to_string(number), "-screen", "0", screen,
                                                  "-nolisten", "tcp"};
                words.insert(words.end(), extra.begin(), extra.end());
                std::vector<char*> argv;
                for (std::string& word : words) {
                    argv.push_back(word.data());
                }
                argv.push_back(nullptr);
                execvp("Xvfb", argv.data());
                _exit(127);
            }
            if (pid_ < 0) {
                return;
            }
            std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline) {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;  // gone: the number was taken after all, or no Xvfb
                    break;
                }
                if (stat(socket.c_str(), &seen) == 0) {
                    // The socket appears as the server starts listening; give it a moment more.
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    name_ = ":" + std::to_string(number);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (name_.empty() && pid_ > 0) {
                Stop();
            }
        }
    }
    ~VirtualDisplay() { Stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }

private:
    void Stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    pid_t pid_ = -1;
    std::string name_;
};

#endif
