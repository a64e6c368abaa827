// A handler put on one of the board's hooks (a std::function member such as
// Board::onGateInputsChanging) beside whatever was there, and taken off again
// when this ends: the hook is then as it was. Those who chain and unchain in
// reverse order leave each other's handlers in place.
#pragma once

#include <functional>
#include <type_traits>

namespace sim::tool {

template <class... Args>
class ChainedHook {
public:
    enum Order { MineFirst, MineAfter };   // this handler before the one there, or after it

    ChainedHook(std::function<void(Args...)>& hook, Order order, std::type_identity_t<std::function<void(Args...)>> mine)
        : hook_(hook), before_(hook)
    {
        hook = [before = before_, order, mine = std::move(mine)](Args... args) {
            if (order == MineFirst)
                mine(args...);
            if (before)
                before(args...);
            if (order == MineAfter)
                mine(args...);
        };
    }
    ~ChainedHook() { hook_ = before_; }
    ChainedHook(const ChainedHook&) = delete;
    ChainedHook& operator=(const ChainedHook&) = delete;

private:
    std::function<void(Args...)>& hook_;
    std::function<void(Args...)> before_;
};

}  // namespace sim::tool
