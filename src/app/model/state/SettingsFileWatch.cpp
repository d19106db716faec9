/*
 * Turns the watcher's file and folder notices into one call of `changed` per burst: each notice
 * re-arms the watch and restarts the quiet timer, the first of a burst also starts the longest
 * timer, and whichever fires first runs tell, which stops both before calling.
 */
#include "app/model/state/SettingsFileWatch.hpp"

#include <QFileInfo>

#include <utility>

namespace velto::app {

namespace {

// A burst of changes longer than this many quiet periods is read in its course.
constexpr int longestBurst = 10;

}  // namespace

SettingsFileWatch::SettingsFileWatch(std::filesystem::path file, std::chrono::milliseconds quietPeriod,
                                     std::function<void()> changed, QObject* parent)
    : QObject(parent),
      file_(QString::fromStdString(file.string())),
      folder_(QString::fromStdString(file.parent_path().string())),
      above_(QString::fromStdString(file.parent_path().parent_path().string())),
      changed_(std::move(changed)) {
    quiet_.setSingleShot(true);
    quiet_.setInterval(quietPeriod);
    longest_.setSingleShot(true);
    // With a quiet period of 200 ms, a burst that never pauses is still read after 2000 ms.
    longest_.setInterval(quietPeriod * longestBurst);
    connect(&quiet_, &QTimer::timeout, this, &SettingsFileWatch::tell);
    connect(&longest_, &QTimer::timeout, this, &SettingsFileWatch::tell);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &SettingsFileWatch::noted);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &SettingsFileWatch::noted);
    arm();
}

void SettingsFileWatch::noted() {
    // Re-armed on each notice, since a file replaced by a rename drops out of the watcher's list.
    arm();
    // Only the first notice of a burst starts it, so later notices cannot push the forced read
    // back.
    if (!longest_.isActive()) longest_.start();
    quiet_.start();
}

void SettingsFileWatch::tell() {
    quiet_.stop();
    longest_.stop();
    if (changed_) changed_();
}

void SettingsFileWatch::arm() {
    // The current list keeps a path from being added twice; a path that does not exist is not
    // added.
    const QStringList watched = watcher_.files() + watcher_.directories();
    const auto watch = [&](const QString& path) {
        if (!watched.contains(path) && QFileInfo::exists(path)) watcher_.addPath(path);
    };
    watch(file_);
    watch(folder_);
    if (QFileInfo(folder_).isDir()) {
        // Every change of the folder above (the whole of ~/.config) is no longer of interest.
        if (watched.contains(above_)) watcher_.removePath(above_);
    } else {
        watch(above_);
    }
}

}  // namespace velto::app
