// The tests' private X screens take every client, whenever it comes.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/DesktopSession.hpp"

namespace velto::app {
namespace {

// An X server that resets once its last client leaves drops a client that is still
// connecting then. An application starting on a loaded machine is one for long, while a test
// polls the screen with xdotool: Qt then ends at once with "could not connect to display".
TEST(PrivateScreen, AClientStillConnectingKeepsItsConnectionAsTheLastOneLeaves) {
    testing::PrivateScreen screen(640, 480);
    ASSERT_FALSE(screen.display().empty()) << screen.serverOutput();

    // Connected, its connection setup not sent yet.
    const int connecting = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(connecting, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + screen.display().substr(1);
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(connecting, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;

    // Another client comes, is answered, and leaves: the last one.
    xcb_connection_t* other = xcb_connect(screen.display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    xcb_disconnect(other);

    // A server that resets closes the connection meanwhile; one that does not says nothing yet.
    pollfd closed{connecting, POLLIN, 0};
    EXPECT_EQ(::poll(&closed, 1, 2000), 0) << "the server dropped the client still connecting";

    // Little-endian, protocol 11.0, no authorization: the server answers 1, success.
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(::send(connecting, setup, sizeof setup, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof setup))
        << std::strerror(errno);
    pollfd answered{connecting, POLLIN, 0};
    ASSERT_EQ(::poll(&answered, 1, 20000), 1);
    unsigned char status = 0xFF;
    EXPECT_EQ(::recv(connecting, &status, 1, 0), 1);
    EXPECT_EQ(status, 1);
    ::close(connecting);
}

}  // namespace
}  // namespace velto::app
