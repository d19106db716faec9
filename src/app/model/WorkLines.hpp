#pragma once

// Work that may wait long on one thing (a server that never answers, a folder on a mount
// that hangs, the checks of one caller's requests) waits in that thing's line, so that it
// holds back only the work that needs the same thing. Each line is named by a key.
//
// - At most `perKey` jobs of one line are under way at once; the others wait in their line,
//   in the order they came. A job waiting in line has not started: it holds no thread.
// - At most `total` jobs are under way in all lines together, and a line has more than one
//   under way only while fewer than half of them are: the other half is kept for lines with
//   none under way. So it takes jobs stuck in at least half as many lines as there are
//   threads to keep another line waiting, however many jobs each of them has.
// - When a job ends, a line with nothing under way goes before another line's next job, and
//   of those the limits let start, the line that has asked for fewest jobs since it was last
//   empty (started and waiting) goes first, the one waiting longest among equals. So a long
//   queue holds back no other line for its length: a line with one job waits for one thread
//   to free, however many jobs other lines hold, unless as many lines of a job or so came
//   before it.
//
// Every job let go gets a thread at once: the lines keep their pool's thread limit at the
// number of jobs under way. The pool is the lines' alone.

#include <QThreadPool>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace velto::app {

class WorkLines {
public:
    WorkLines(QThreadPool* pool, int perKey, int total);
    WorkLines(const WorkLines&) = delete;
    WorkLines& operator=(const WorkLines&) = delete;

    // Starts `job` on the pool now when the limits allow it, else once they do.
    void start(const std::string& key, std::function<void()> job);

    int perKey() const;
    int total() const;
    // Tests change the limits; jobs waiting start at once when they grow.
    void setLimits(int perKey, int total);
    // The jobs under way now.
    int underWay() const;

private:
    struct Waiting {
        std::uint64_t order;
        std::function<void()> job;
    };
    struct Line {
        int running = 0;
        // Jobs started since the line was last empty.
        int turns = 0;
        std::deque<Waiting> waiting;
    };
    using Started = std::vector<std::pair<std::string, std::function<void()>>>;

    // With mutex_ held.
    bool mayStart(const Line& line) const;
    // Whether `line`'s next job goes before `other`'s: nothing under way first, then fewer
    // jobs asked for, then the longer wait.
    static bool servedBefore(const Line& line, const Line& other);
    // Takes every waiting job the limits now let start, in turn, as under way.
    Started takeStartable();
    // Makes room in the pool for every job under way.
    void fitPool();

    void launch(std::string key, std::function<void()> job);
    void ended(const std::string& key);

    QThreadPool* pool_;
    mutable std::mutex mutex_;
    int perKey_;
    int total_;
    int underWay_ = 0;
    std::uint64_t arrivals_ = 0;
    std::map<std::string, Line> lines_;
};

}  // namespace velto::app
