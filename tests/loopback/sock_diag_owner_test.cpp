// The exact owner lookup over netlink against real loopback sockets, beside the /proc tables it
// stands in front of.
#include "loopback/peer_owner.h"
#include "loopback/sock_diag_owner.h"

#include "support/loopback_peer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

sockaddr_storage localOf(int fd) {
    sockaddr_storage a{};
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return a;
}

TEST(SockDiagOwnerTest, FindsTheOwnerOfExactlyTheGivenPair) {
    auto [client, served] = testsupport::tcpPair();
    const sockaddr_storage peer = localOf(client.get());
    const sockaddr_storage ours = localOf(served.get());
    EXPECT_EQ(socketOwnerFromDiag(peer, ours), static_cast<long>(::geteuid()));
    // The /proc table names the same owner for the same row.
    std::ifstream table("/proc/net/tcp");
    EXPECT_EQ(socketOwnerFromTable(table, peer, ours), socketOwnerFromDiag(peer, ours));

    // The ends the other way round name the other socket (ours), also owned by us; a port no
    // socket has, and a pair that is not IPv4, name nobody.
    EXPECT_EQ(socketOwnerFromDiag(ours, peer), static_cast<long>(::geteuid()));
    sockaddr_storage nobody = peer;
    reinterpret_cast<sockaddr_in&>(nobody).sin_port =
        htons(static_cast<uint16_t>(testsupport::RefusingPort().port()));
    EXPECT_EQ(socketOwnerFromDiag(nobody, ours), -1);
    sockaddr_storage v6{};
    v6.ss_family = AF_INET6;
    EXPECT_EQ(socketOwnerFromDiag(v6, ours), -1);
}

size_t openDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

TEST(SockDiagOwnerTest, ManyLookupsShareOneSocketAndStayExact) {
    auto [client, served] = testsupport::tcpPair();
    const sockaddr_storage peer = localOf(client.get());
    const sockaddr_storage ours = localOf(served.get());
    sockaddr_storage nobody = peer;
    reinterpret_cast<sockaddr_in&>(nobody).sin_port =
        htons(static_cast<uint16_t>(testsupport::RefusingPort().port()));
    ASSERT_EQ(socketOwnerFromDiag(peer, ours), static_cast<long>(::geteuid()));
    const size_t open_before = openDescriptors();
    // Answers and refusals in turn: each reply belongs to its own query.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(socketOwnerFromDiag(peer, ours), static_cast<long>(::geteuid())) << i;
        ASSERT_EQ(socketOwnerFromDiag(nobody, ours), -1) << i;
    }
    EXPECT_EQ(openDescriptors(), open_before);
    // Another thread has a socket of its own, gone with the thread.
    std::thread([&] {
        EXPECT_EQ(socketOwnerFromDiag(peer, ours), static_cast<long>(::geteuid()));
    }).join();
    EXPECT_EQ(openDescriptors(), open_before);
}

} // namespace
