/*
 * Plays both the sign-in client and its saved-game store on plain containers that tests fill and
 * inspect directly. A call with a callback logs itself at once and hands a closure to Defer; the
 * closure reads the configured results and touches the stored games only when RunOne pops it, so
 * changes made in between count. An unmerged version is used up by the next open of its name whose
 * configured status is Success. Calls without a callback, such as SignOut and Delete, act
 * immediately and can overtake waiting answers. Nothing is locked, so calls and releases belong on
 * one thread.
 */
#pragma once
// An in-memory game-services client. Every answer waits until the test releases it (RunOne,
// RunPending), so tests decide the order of answers, let answers arrive late, and keep several
// opens in flight. Every call is written to `calls`.
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/android/android_clock.h"
#include "platform/android/game_services_client.h"

namespace android_test {

using namespace CorvaneStudios::CorvaneSDK;
using namespace CorvaneStudios::CorvaneSDK::Android;

// One object implements both interfaces, so sign-in and saved-game calls share one log and one
// queue, and their relative order can be tested.
class FakeGameServices : public IGameServicesClient, public ISavedGames {
public:
    struct Game {
        SavedGameMeta meta;
        Bytes data;
    };
    // Keeps the update as the caller passed it, so a test can tell an unset field from one that
    // was set.
    struct CommitRecord {
        std::string name;
        MetaUpdate update;
        Bytes data;
    };

    // --- what the fake answers ---------------------------------------------------------------
    SignInStatus signInStatus = SignInStatus::Success;
    // The authenticated flag here is only half the condition: GetLocalPlayer also requires a
    // completed sign-in.
    LocalPlayer player{true, "g-0042", "Player One"};
    bool savedGamesAvailable = true;
    SelectUiStatus selectStatus = SelectUiStatus::Selected;
    // Looked up when the answer is released, so a test may still change the outcome after the call
    // was made.
    std::map<std::string, SavedGameStatus> openStatus;    // per name; Success when absent
    std::map<std::string, SavedGameStatus> readStatus;    // per name
    std::map<std::string, SavedGameStatus> commitStatus;  // per name
    SavedGameStatus fetchStatus = SavedGameStatus::Success;
    std::vector<AchievementState> achievements;
    bool reportProgressOk = true;
    bool reportScoreOk = true;
    bool loadScoresOk = true;
    std::vector<Score> scores;

    // --- what the fake holds and saw ---------------------------------------------------------
    std::vector<Game> games;               // in the order the service lists them
    // Holds at most one version per name, and an open that gets past its status check removes it.
    std::map<std::string, Game> unmerged;  // a conflicting second version per name
    // Successful commits only, in the order their answers were released.
    std::vector<CommitRecord> commits;
    std::vector<std::string> deleted;
    // Both kinds of open add to this, also when the version already held wins.
    std::vector<std::string> resolvedWith;  // the data (as text) each conflict was resolved with
    std::vector<std::string> calls;
    // Changes when the Authenticate answer is released, not when the call is made.
    bool signedIn = false;

    // Does not check for duplicates: a name added twice is listed twice, while Find and DataOf see
    // the first.
    void AddGame(const std::string& name, const std::string& data, double playedSeconds = 0.0,
                 int64_t lastModifiedUnixMs = 0) {
        Game g;
        g.meta.filename = name;
        g.meta.playedSeconds = playedSeconds;
        g.meta.lastModifiedUnixMs = lastModifiedUnixMs;
        g.data = Bytes(data.begin(), data.end());
        games.push_back(g);
    }
    // A second conflict for the same name replaces the first. If no game of that name is held, the
    // open creates an empty one to conflict with.
    void AddConflict(const std::string& name, const std::string& data, double playedSeconds = 0.0) {
        Game g;
        g.meta.filename = name;
        g.meta.playedSeconds = playedSeconds;
        g.data = Bytes(data.begin(), data.end());
        unmerged[name] = g;
    }
    // The pointer goes into the games vector, so adding or deleting a game can invalidate it.
    Game* Find(const std::string& name) {
        for (Game& g : games) {
            if (g.meta.filename == name) return &g;
        }
        return nullptr;
    }
    std::string DataOf(const std::string& name) {
        Game* g = Find(name);
        // The marker keeps a missing game apart from one whose data is empty.
        return g ? std::string(g->data.begin(), g->data.end()) : std::string("<none>");
    }

    // --- releasing answers -------------------------------------------------------------------
    size_t PendingCount() const { return pending.size(); }
    // Needs a waiting answer, since front() on an empty deque is undefined; check PendingCount
    // first.
    const std::string& NextPending() const { return pending.front().first; }
    bool RunOne() {
        if (pending.empty()) return false;
        // The answer is taken off the queue before it runs, because its callback may make new
        // calls or even call RunOne, which would otherwise release the same answer again.
        std::function<void()> answer = std::move(pending.front().second);
        pending.pop_front();
        answer();
        return true;
    }
    // Releases until nothing waits, answers asked for meanwhile included.
    int RunPending() {
        // Counts released answers and caps them at 10000, so callbacks that keep asking for more
        // cannot loop forever.
        int n = 0;
        while (n < 10000 && RunOne()) n++;
        return n;
    }
    // Matches at the start of an entry only, and a prefix can cover more than one name: "OpenAuto
    // a" also counts "OpenAuto ab".
    int CountCalls(const std::string& prefix) const {
        return static_cast<int>(
            std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }

    // --- IGameServicesClient -----------------------------------------------------------------
    void Configure(bool enableSavedGames) override {
        calls.push_back(std::string("Configure ") + (enableSavedGames ? "savedGames" : "plain"));
    }
    void ActivateAsSocial() override { calls.push_back("ActivateAsSocial"); }
    void Authenticate(SignInInteractivity interactivity, std::function<void(SignInStatus)> callback) override {
        calls.push_back(std::string("Authenticate ") + (interactivity == SignInInteractivity::PromptAtMostOnce
                                                            ? "PromptAtMostOnce"
                                                            : "PromptWhenNeeded"));
        Defer("Authenticate", [this, callback]() {
            // Set before the callback, so a callback that asks for the local player already sees
            // the new state. A failed sign-in also clears an earlier successful one.
            signedIn = signInStatus == SignInStatus::Success;
            callback(signInStatus);
        });
    }
    LocalPlayer GetLocalPlayer() const override {
        // Works on a copy, so the configured player stays as the test set it.
        LocalPlayer p = player;
        p.authenticated = signedIn && player.authenticated;
        return p;
    }
    // Takes effect at once. An Authenticate answer still waiting can sign the player in again when
    // it is released.
    void SignOut() override {
        calls.push_back("SignOut");
        signedIn = false;
    }
    // The returned pointer is this object itself, so it is valid only as long as the fake lives.
    ISavedGames* SavedGames() override { return savedGamesAvailable ? this : nullptr; }
    void LoadAchievements(std::function<void(const std::vector<AchievementState>&)> callback) override {
        calls.push_back("LoadAchievements");
        Defer("LoadAchievements", [this, callback]() { callback(achievements); });
    }
    void ReportProgress(const std::string& id, double percent, std::function<void(bool)> callback) override {
        // The cast drops the fraction, so 99.9 is logged as 99.
        calls.push_back("ReportProgress " + id + " " + std::to_string(static_cast<int>(percent)));
        Defer("ReportProgress", [this, callback]() { callback(reportProgressOk); });
    }
    void ShowAchievementsUi() override { calls.push_back("ShowAchievementsUi"); }
    void ReportScore(int64_t value, const std::string& id, std::function<void(bool)> callback) override {
        calls.push_back("ReportScore " + std::to_string(value) + " " + id);
        Defer("ReportScore", [this, callback]() { callback(reportScoreOk); });
    }
    void LoadScores(const std::string& id, std::function<void(bool, const std::vector<Score>&)> callback) override {
        calls.push_back("LoadScores " + id);
        // The scores are passed along even when loadScoresOk is false.
        Defer("LoadScores", [this, callback]() { callback(loadScoresOk, scores); });
    }

    // --- ISavedGames -------------------------------------------------------------------------
    void ShowSelectUi(const std::string& title, int maxShown, bool allowCreate, bool allowDelete,
                      SelectCallback callback) override {
        calls.push_back("ShowSelectUi " + title + " " + std::to_string(maxShown) + (allowCreate ? " create" : "") +
                        (allowDelete ? " delete" : ""));
        Defer("ShowSelectUi", [this, callback]() {
            SavedGameMeta chosen;
            // The first listed game is handed over whatever selectStatus says; with no games the
            // metadata stays default.
            if (!games.empty()) chosen = games.front().meta;
            callback(selectStatus, chosen);
        });
    }
    void OpenAuto(const std::string& name, DataSource, ConflictStrategy strategy, OpenCallback callback) override {
        calls.push_back("OpenAuto " + name + " " + std::to_string(static_cast<int>(strategy)));
        Defer("Open " + name, [this, name, strategy, callback]() {
            // Checked before anything else, so a failed open neither creates the game nor uses up
            // its conflict.
            if (SavedGameStatus s = StatusFor(openStatus, name); s != SavedGameStatus::Success) {
                callback(s, SavedGameMeta{});
                return;
            }
            Game& g = OpenOrCreate(name);
            auto conflict = unmerged.find(name);
            if (conflict != unmerged.end()) {
                // With UseLongestPlaytime, 20 seconds unmerged beats 10 held, but a tie keeps the
                // held version. Strategies not named here keep it too.
                const bool takeUnmerged = strategy == ConflictStrategy::UseUnmerged ||
                                          (strategy == ConflictStrategy::UseLongestPlaytime &&
                                           conflict->second.meta.playedSeconds > g.meta.playedSeconds);
                // Only the data changes hands; the metadata, played time included, stays that of
                // the held game.
                if (takeUnmerged) g.data = conflict->second.data;
                resolvedWith.push_back(std::string(g.data.begin(), g.data.end()));
                // The conflict is settled once, so the next open of this name finds none.
                unmerged.erase(conflict);
            }
            callback(SavedGameStatus::Success, g.meta);
        });
    }
    void OpenManual(const std::string& name, DataSource, bool prefetch, ConflictCallback onConflict,
                    OpenCallback callback) override {
        calls.push_back("OpenManual " + name + (prefetch ? " prefetch" : ""));
        Defer("Open " + name, [this, name, onConflict, callback]() {
            if (SavedGameStatus s = StatusFor(openStatus, name); s != SavedGameStatus::Success) {
                callback(s, SavedGameMeta{});
                return;
            }
            Game& g = OpenOrCreate(name);
            auto conflict = unmerged.find(name);
            // Without a conflict the manual open acts like a plain one, and onConflict is not
            // called.
            if (conflict == unmerged.end()) {
                callback(SavedGameStatus::Success, g.meta);
                return;
            }
            // Lives on this closure's stack, so the choice has to be made before onConflict
            // returns; the resolver must not be kept for later.
            Resolver resolver;
            // Copied because the erase below destroys the map entry. Erasing before the callback
            // also means the conflict is gone even if nobody chooses.
            const Game other = conflict->second;
            unmerged.erase(conflict);
            onConflict(resolver, g.meta, g.data, other.meta, other.data);
            if (!resolver.chosen) {
                callback(SavedGameStatus::Failed, SavedGameMeta{});
                return;
            }
            // Looked up again, since onConflict may have added or deleted games and so left g
            // dangling.
            Game& kept = OpenOrCreate(name);
            kept.data = resolver.data;
            if (resolver.update.playedSeconds) kept.meta.playedSeconds = *resolver.update.playedSeconds;
            resolvedWith.push_back(std::string(kept.data.begin(), kept.data.end()));
            callback(SavedGameStatus::Success, kept.meta);
        });
    }
    void Read(const SavedGameMeta& game, ReadCallback callback) override {
        // The closure keeps the name rather than the reference, because the caller's metadata may
        // be gone by the time the answer is released.
        const std::string name = game.filename;
        calls.push_back("Read " + name);
        Defer("Read " + name, [this, name, callback]() {
            if (SavedGameStatus s = StatusFor(readStatus, name); s != SavedGameStatus::Success) {
                callback(s, Bytes{});
                return;
            }
            // Finds the game at release time, so the read returns data committed since the call,
            // and fails if the game was deleted meanwhile.
            Game* g = Find(name);
            callback(g ? SavedGameStatus::Success : SavedGameStatus::Failed, g ? g->data : Bytes{});
        });
    }
    void Commit(const SavedGameMeta& game, const MetaUpdate& update, const Bytes& data,
                CommitCallback callback) override {
        const std::string name = game.filename;
        calls.push_back("Commit " + name);
        // The update and the data are captured by value for the same reason: the commit stores
        // what was passed, whatever the caller does with its buffers afterwards.
        Defer("Commit " + name, [this, name, update, data, callback]() {
            if (SavedGameStatus s = StatusFor(commitStatus, name); s != SavedGameStatus::Success) {
                callback(s, SavedGameMeta{});
                return;
            }
            // No earlier open is required; a commit to an unknown name creates the game.
            Game& g = OpenOrCreate(name);
            g.data = data;
            // Fields left unset in the update keep their stored values, while the data is always
            // replaced whole.
            if (update.playedSeconds) g.meta.playedSeconds = *update.playedSeconds;
            if (update.description) g.meta.description = *update.description;
            g.meta.lastModifiedUnixMs = WallClock::NowUnixMs();
            // Reached only after success, so an empty commits list can also mean that commits were
            // tried and failed; the attempts are in calls.
            commits.push_back(CommitRecord{name, update, data});
            callback(SavedGameStatus::Success, g.meta);
        });
    }
    // Has no callback and so never waits. It removes all games of that name but leaves an unmerged
    // version in place, and the name is recorded even if no such game exists.
    void Delete(const SavedGameMeta& game) override {
        calls.push_back("Delete " + game.filename);
        deleted.push_back(game.filename);
        games.erase(
            std::remove_if(games.begin(), games.end(), [&](const Game& g) { return g.meta.filename == game.filename; }),
            games.end());
    }
    void FetchAll(DataSource, FetchCallback callback) override {
        calls.push_back("FetchAll");
        Defer("FetchAll", [this, callback]() {
            // Built at release, so games added after the call are included. A failed status comes
            // with an empty list.
            std::vector<SavedGameMeta> all;
            if (fetchStatus == SavedGameStatus::Success) {
                for (const Game& g : games) all.push_back(g.meta);
            }
            callback(fetchStatus, all);
        });
    }

private:
    struct Resolver : IConflictResolver {
        bool chosen = false;
        SavedGameMeta meta;
        MetaUpdate update;
        Bytes data;
        // Copies its arguments, which are references that may end with the caller. If it is called
        // twice, the last choice wins.
        void Choose(const SavedGameMeta& m, const MetaUpdate& u, const Bytes& d) override {
            chosen = true;
            meta = m;
            update = u;
            data = d;
        }
    };

    static SavedGameStatus StatusFor(const std::map<std::string, SavedGameStatus>& table, const std::string& name) {
        auto it = table.find(name);
        return it == table.end() ? SavedGameStatus::Success : it->second;
    }
    // The reference is good only until games grows or shrinks. A new game starts with empty data
    // and the current clock time.
    Game& OpenOrCreate(const std::string& name) {
        if (Game* g = Find(name)) return *g;
        Game g;
        g.meta.filename = name;
        g.meta.lastModifiedUnixMs = WallClock::NowUnixMs();
        games.push_back(g);
        return games.back();
    }
    // Here what is the label NextPending shows. Both kinds of open use "Open " plus the name,
    // unlike their entries in calls.
    void Defer(std::string what, std::function<void()> answer) {
        pending.emplace_back(std::move(what), std::move(answer));
    }

    // First in, first out: answers asked for by a callback line up behind those already waiting.
    std::deque<std::pair<std::string, std::function<void()>>> pending;
};

}  // namespace android_test
