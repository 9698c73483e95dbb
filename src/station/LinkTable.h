#pragma once
// What a station knows of its network interfaces' links, from what the kernel reports of
// them: which are up, and how often each name's link was lost (its "generation", which
// tells a port that a unit may have been unplugged since it was found). Kept by name,
// since a port names its interface, but followed by the kernel's index, which changes
// when an interface is removed and made again. The watcher feeds it; no I/O here.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace imgdl::station {

// One interface as the kernel last described it (RTM_NEWLINK), or its removal (RTM_DELLINK).
struct LinkReport {
    int index = 0;
    std::string name;
    // Able to carry a unit's traffic: administratively up, carrier on, operationally up.
    bool up = false;
    // The kernel's own count of carrier losses (IFLA_CARRIER_DOWN_COUNT), where it says it:
    // a loss and a return too quick to be reported apart still count.
    std::optional<std::uint32_t> carrierDowns;
    bool removed = false;
};

enum class LinkChange {
    Down,  // the link was lost: carrier, set down, or a loss learned of afterwards
    Gone,  // the interface went away (removed, renamed, moved to another namespace)
    Up,    // the link can carry traffic (again, or for a new interface of that name)
};

struct LinkEvent {
    std::string name;
    LinkChange change = LinkChange::Down;
    std::uint64_t generation = 0;  // the name's generation after the change
};

struct LinkState {
    bool present = false;  // an interface has the name
    bool up = false;
    int index = 0;  // the kernel's, while present
    // Losses of the link under this name since the table began: a carrier lost, the
    // interface set down, or removed while up. It survives removal and re-creation.
    std::uint64_t generation = 0;
};

class LinkTable {
  public:
    // The changes a report makes, in the order they happened.
    std::vector<LinkEvent> apply(const LinkReport& report);
    // A description of every interface follows (after reports were lost); interfaces it
    // does not mention are gone at endResync(). Reports in between count as mentions.
    void beginResync();
    std::vector<LinkEvent> endResync();
    // The resync broke off: what is known stays as it is.
    void abandonResync();
    bool resyncing() const { return resyncing_; }

    LinkState state(std::string_view name) const;

  private:
    struct Link {
        std::string name;
        bool up = false;
        std::optional<std::uint32_t> carrierDowns;
    };
    void remove(int index, std::vector<LinkEvent>& events);

    std::map<int, Link> links_;  // by the kernel's index
    std::map<std::string, std::uint64_t, std::less<>> generations_;
    bool resyncing_ = false;
    std::set<int> mentioned_;  // since beginResync()
};

}  // namespace imgdl::station
