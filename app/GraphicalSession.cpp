/*
 * Decides before Qt starts whether a display answers, by opening a real connection to it rather
 * than trusting the variables. Arguments win over the environment, and the platform names so found
 * choose which of the two probes run. The Wayland probe closes its socket at once, while a
 * successful X11 probe leaves its connection in heldProbe, shared with releaseSessionProbe().
 */
#include "GraphicalSession.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string environment(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

// The value of a Qt option such as -platform, which Qt also accepts with two dashes.
std::string optionValue(int argc, char *argv[], std::string_view option) {
    // The last occurrence wins, and an option that ends the command line has no value to take,
    // hence the bound i + 1 < argc.
    std::string value;
    for (int i = 1; i + 1 < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument.starts_with("--"))
            argument.remove_prefix(1);
        if (argument == option)
            value = argv[++i];
    }
    return value;
}

std::vector<std::string> split(const std::string &list, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = list.find(separator, start);
        // Without a further separator end is npos, and substr cuts the huge length down to the
        // rest of the list. Empty parts are kept: "a;;b" gives "a", "" and "b".
        parts.push_back(list.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// The connection of the last X server found reachable, held until Qt has connected.
xcb_connection_t *heldProbe = nullptr;

bool x11Reachable(const std::string &display) {
    xcb_connection_t *connection =
        xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    const bool connected = xcb_connection_has_error(connection) == 0;
    if (!connected) {
        // xcb_connect returns an object even when it fails, and that one has to be freed too.
        xcb_disconnect(connection);
        return false;
    }
    releaseSessionProbe();
    heldProbe = connection;
    return true;
}

bool waylandReachable(std::string display) {
    if (display.empty())
        return false;
    if (display.front() != '/') {
        const std::string runtime = environment("XDG_RUNTIME_DIR");
        if (runtime.empty())
            return false;
        display = runtime + '/' + display;
    }
    sockaddr_un address{};
    // sun_path must also hold the closing NUL, so a path as long as the array is already too long:
    // of 108 bytes, 107 are left for characters.
    if (display.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, display.c_str(), display.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

} // namespace

void releaseSessionProbe() {
    if (heldProbe)
        xcb_disconnect(heldProbe);
    heldProbe = nullptr;
}

bool graphicalSessionReachable(int argc, char *argv[]) {
    const std::string x11Display = [&] {
        const std::string given = optionValue(argc, argv, "-display");
        return given.empty() ? environment("DISPLAY") : given;
    }();
    const std::string waylandDisplay = environment("WAYLAND_DISPLAY");

    std::string platforms = optionValue(argc, argv, "-platform");
    if (platforms.empty())
        platforms = environment("QT_QPA_PLATFORM");
    if (platforms.empty())
        return x11Reachable(x11Display) || waylandReachable(waylandDisplay);

    // A list such as "wayland;xcb" is tried in order; each entry may carry ":options".
    for (const std::string &entry : split(platforms, ';')) {
        const std::string name = entry.substr(0, entry.find(':'));
        if (name == "xcb") {
            if (x11Reachable(x11Display))
                return true;
        } else if (name.starts_with("wayland")) {
            // Wayland asked for by name falls back to the socket wayland-0 when WAYLAND_DISPLAY is
            // empty; with no platform named, an empty value counts as no display.
            if (waylandReachable(waylandDisplay.empty() ? "wayland-0" : waylandDisplay))
                return true;
        } else {
            return true;
        }
    }
    return false;
}
