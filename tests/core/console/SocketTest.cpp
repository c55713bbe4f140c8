/*
 * Follows the two descriptors of a pipe through Socket objects: moves hand a descriptor on, the
 * last owner closes it, and release gives it back open.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <type_traits>
#include <utility>

#include "core/console/Socket.h"

namespace mica {
namespace {

static_assert(std::is_nothrow_move_constructible_v<detail::Socket>);
static_assert(!std::is_copy_constructible_v<detail::Socket>);

// F_GETFD fails on a closed descriptor and changes nothing on an open one.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(SocketTest, TheLastOwnerClosesOnceAndReleaseHandsItOver)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        detail::Socket first(fds[0]);
        detail::Socket second(std::move(first));
        EXPECT_FALSE(first);
        detail::Socket third;
        third = std::move(second);
        EXPECT_EQ(third.get(), fds[0]);
        EXPECT_TRUE(isOpen(fds[0])) << "moves close nothing";
    }
    EXPECT_FALSE(isOpen(fds[0]));

    {
        detail::Socket owner(fds[1]);
        EXPECT_EQ(owner.release(), fds[1]);
    }
    EXPECT_TRUE(isOpen(fds[1])) << "a released descriptor stays open";
    ::close(fds[1]);
}

} // namespace
} // namespace mica
