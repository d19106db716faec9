#include "app/model/WorkLines.hpp"

#include <algorithm>

namespace velto::app {

WorkLines::WorkLines(QThreadPool* pool, int perKey, int total)
    : pool_(pool), perKey_(std::max(perKey, 1)), total_(std::max(total, 1)) {}

void WorkLines::start(const std::string& key, std::function<void()> job) {
    {
        const std::lock_guard lock(mutex_);
        Line& line = lines_[key];
        if (!line.waiting.empty() || !mayStart(line)) {
            line.waiting.push_back({arrivals_++, std::move(job)});
            return;
        }
        ++line.running;
        ++line.turns;
        ++underWay_;
        fitPool();
    }
    launch(key, std::move(job));
}

int WorkLines::perKey() const {
    const std::lock_guard lock(mutex_);
    return perKey_;
}

int WorkLines::total() const {
    const std::lock_guard lock(mutex_);
    return total_;
}

int WorkLines::underWay() const {
    const std::lock_guard lock(mutex_);
    return underWay_;
}

void WorkLines::setLimits(int perKey, int total) {
    Started starting;
    {
        const std::lock_guard lock(mutex_);
        perKey_ = std::max(perKey, 1);
        total_ = std::max(total, 1);
        starting = takeStartable();
        fitPool();
    }
    for (auto& [key, job] : starting) launch(std::move(key), std::move(job));
}

bool WorkLines::mayStart(const Line& line) const {
    if (line.running >= perKey_) return false;
    return underWay_ < (line.running == 0 ? total_ : total_ / 2);
}

bool WorkLines::servedBefore(const Line& line, const Line& other) {
    if ((line.running == 0) != (other.running == 0)) return line.running == 0;
    // A flood to one server must not hold back a single request to another for its length.
    const std::size_t asked = line.waiting.size() + static_cast<std::size_t>(line.turns);
    const std::size_t otherAsked = other.waiting.size() + static_cast<std::size_t>(other.turns);
    if (asked != otherAsked) return asked < otherAsked;
    return line.waiting.front().order < other.waiting.front().order;
}

WorkLines::Started WorkLines::takeStartable() {
    Started started;
    for (;;) {
        std::map<std::string, Line>::iterator next = lines_.end();
        for (auto at = lines_.begin(); at != lines_.end(); ++at) {
            const Line& line = at->second;
            if (line.waiting.empty() || !mayStart(line)) continue;
            if (next == lines_.end() || servedBefore(line, next->second)) next = at;
        }
        if (next == lines_.end()) return started;
        Line& line = next->second;
        started.emplace_back(next->first, std::move(line.waiting.front().job));
        line.waiting.pop_front();
        ++line.running;
        ++line.turns;
        ++underWay_;
    }
}

void WorkLines::fitPool() {
    // Never below what is under way: a job let go never waits for a thread. Threads left
    // over end on their own once idle.
    pool_->setMaxThreadCount(std::max(underWay_, 1));
}

void WorkLines::launch(std::string key, std::function<void()> job) {
    pool_->start([this, key = std::move(key), job = std::move(job)] {
        // The turn passes on however the job ends.
        struct TurnEnds {
            WorkLines* lines;
            const std::string& key;
            ~TurnEnds() { lines->ended(key); }
        } turnEnds{this, key};
        job();
    });
}

void WorkLines::ended(const std::string& key) {
    Started next;
    {
        const std::lock_guard lock(mutex_);
        const auto found = lines_.find(key);
        --found->second.running;
        --underWay_;
        next = takeStartable();
        if (found->second.running == 0 && found->second.waiting.empty()) lines_.erase(found);
        fitPool();
    }
    // Started from the ending job's own thread, before that job is done: a pool waiting for
    // its work to end waits for these too.
    for (auto& [nextKey, job] : next) launch(std::move(nextKey), std::move(job));
}

}  // namespace velto::app
