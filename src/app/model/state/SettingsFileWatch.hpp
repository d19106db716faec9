#pragma once

// Says when the settings file may have changed on disk: a change of the file itself (written
// in place) or of its folder (an editor saving by renaming a new file over it; the file made,
// removed or moved), once the changes have paused for a quiet period, so that a save made in
// several steps is read once, whole; a file that never stops changing is read at least every
// ten quiet periods. While the folder does not exist, the folder above it is watched for it.
// The watch gives no verdict of its own: whoever is told reads the file.

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>

namespace velto::app {

class SettingsFileWatch final : public QObject {
public:
    // `changed` runs on this object's thread, `quietPeriod` after the last change of a burst.
    SettingsFileWatch(std::filesystem::path file, std::chrono::milliseconds quietPeriod, std::function<void()> changed,
                      QObject* parent = nullptr);

private:
    // Watches what exists now of the file, its folder and (while the folder is missing) the
    // folder above it: a file replaced by another is watched anew.
    void arm();
    void noted();
    void tell();

    QString file_;
    QString folder_;
    QString above_;
    QFileSystemWatcher watcher_;
    // Restarted by each change; and started by the first change of a burst only.
    QTimer quiet_;
    QTimer longest_;
    std::function<void()> changed_;
};

}  // namespace velto::app
