#pragma once
// One unit of a production line, from its numbers to its recorded end: the ledger hands
// out a MAC address and serial number, the sessions send them, and the unit's row ends as
// what the recorder may have received. The row is marked uncertain as an explicit step
// just before the payload's first byte (a process killed during the payload leaves it
// so); a unit is done only once its row says done. No Qt: imgdl provision and the
// station run the same flow.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/RecorderAddress.h"
#include "ledger/Ledger.h"
#include "session/DownloadJob.h"
#include "session/SessionCause.h"
#include "units/ImageSnapshot.h"

namespace imgdl::units {

enum class Recipe {
    App,              // an application image; the unit gets no numbers
    Integrated,       // the identity patched into the image as it goes out
    Identity,         // the MAC address and serial number alone
    AppThenIdentity,  // an application image, then, once the unit is back, its identity
};

// Every recipe, once: its name where a person types one, whether it sends an image and in
// which layout, and whether the unit gets a MAC address and serial number from the ledger.
struct RecipeRow {
    Recipe recipe;
    std::string_view name;
    bool sendsImage;
    ImageLayout layout;
    bool givesNumbers;
};
inline constexpr RecipeRow kRecipes[] = {
    {Recipe::App, "app", true, ImageLayout::Application, false},
    {Recipe::Integrated, "integrated", true, ImageLayout::Integrated, true},
    {Recipe::Identity, "identity", false, ImageLayout::Application, true},
    {Recipe::AppThenIdentity, "app+identity", true, ImageLayout::Application, true},
};

// The names as a usage text lists the choices.
inline constexpr const char* kRecipeNames = "app|integrated|identity|app+identity";
// Every enumerator has its row, in order, and the names are the table's.
constexpr bool RecipeTableIsWhole() {
    std::string_view rest = kRecipeNames;
    int index = 0;
    for (const RecipeRow& row : kRecipes) {
        if (static_cast<int>(row.recipe) != index++) return false;
        if (!rest.starts_with(row.name)) return false;
        rest.remove_prefix(row.name.size());
        if (!rest.empty() && !rest.starts_with('|')) return false;
        if (!rest.empty()) rest.remove_prefix(1);
    }
    return rest.empty() && index == static_cast<int>(Recipe::AppThenIdentity) + 1;
}
static_assert(RecipeTableIsWhole());

std::string_view RecipeName(Recipe recipe);
std::optional<Recipe> ParseRecipe(std::string_view name);
bool RecipeSendsImage(Recipe recipe);
ImageLayout RecipeImageLayout(Recipe recipe);
bool RecipeGivesNumbers(Recipe recipe);

struct UnitPlan {
    Recipe recipe = Recipe::Identity;
    std::shared_ptr<const ImageSnapshot> image;  // the recipes that send an image
    std::string station;                         // recorded in every row
    int retries = 0;                             // further connects after a refused one
    SessionTimeouts timeouts;
    // An image then identity: the unit's restart after its image, before the identity.
    std::chrono::milliseconds restartWait{0};
};

// What a front end is told while a unit runs; called on the unit's thread.
class UnitObserver {
  public:
    virtual ~UnitObserver() = default;
    // The recorder is this unit's and its row is made: the unit's work begins.
    virtual void started() {}
    // The unit's numbers, as soon as the ledger has handed them out.
    virtual void allocated(const ledger::Allocation&) {}
    // The unit restarts after its image; its identity follows after `wait`.
    virtual void restarting(std::chrono::milliseconds /*wait*/) {}
    // A connect failed; the session starts again after `wait`.
    virtual void retrying(const RecorderAddress&, std::chrono::milliseconds /*wait*/) {}
    // Where the session of `command` reports its stages and progress; may be null.
    virtual std::shared_ptr<DownloadSink> sessionSink(std::uint32_t /*command*/) { return {}; }
    // What ends the unit's sessions from outside (a person's cancel); may be empty.
    virtual std::shared_ptr<SessionCancel> sessionCancel() { return {}; }
};

// What the unit's row says at the end.
enum class UnitState {
    NotAllocated,  // no row was made
    Done,          // the recorder confirmed the write and the row says so
    Released,      // nothing of the identity left; the numbers go back to the pool
    Uncertain,     // the payload may have reached the recorder; the numbers stay held
    Failed,        // a unit without numbers whose image broke off
    Allocated,     // a ledger write failed before anything was sent: held until settled
};
std::string_view UnitStateName(UnitState state);

// The row's last change, which the ledger could not take when it was made: a station
// writes it once the ledger answers again (see WriteLate).
struct LateWrite {
    std::int64_t id = 0;
    ledger::UnitResult to = ledger::UnitResult::Released;  // done, failed, released, uncertain
    std::string message;
    std::string cause;
};

struct UnitOutcome {
    UnitState state = UnitState::NotAllocated;
    std::optional<ledger::Allocation> unit;
    std::string message;      // what failed, as the operator is told (empty when done)
    SessionCause cause;       // why the session failed (step None when no session failed)
    std::string ledgerError;  // a ledger write that failed (empty when none did)
    // Why the unit was never started (no row, nothing sent), where a station holds the unit
    // instead of failing it: "ledger unreachable: ...", "in use by ...". Empty otherwise.
    std::string hold;
    // Set when the row's last change failed only because the ledger could not be reached.
    std::optional<LateWrite> unwritten;

    bool done() const { return state == UnitState::Done && ledgerError.empty(); }
};

// Where a station found the unit, kept in its row.
struct UnitOrigin {
    std::string port;   // the station's port name
    std::string found;  // UTC text of the moment the unit answered the probe
};

// Writes a change the ledger could not take when it was made. The row is read first: a
// change whose commit did reach the ledger (its answer was lost) is not made twice.
ledger::LedgerError WriteLate(ledger::Ledger& ledger, const LateWrite& change);

UnitOutcome ProvisionUnit(ledger::Ledger& ledger, const UnitPlan& plan,
                          const RecorderAddress& target, UnitObserver& observer,
                          const UnitOrigin& origin = {});

}  // namespace imgdl::units
