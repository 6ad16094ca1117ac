#pragma once

#include <functional>
#include <memory>

#include <QObject>

#include "Velmora/Shell/AppDelegate.hpp"

namespace velmora::app {

class VelmoraApp;

// The application's start once the event loop runs: the delegate, the fonts, then the scenes, then the
// delegate's launch, then the scenes' launch, each in turns of its own (the delegate and the scenes part by
// part), so the GUI thread never goes long without the loop (input, repaints and signals are handled between
// the steps). The order is the delegate's:
// its models before any window, the launch sequence before the window is shown.
//
// A quit request may come at any moment: before the delegate exists it waits for it and the start goes
// no further; from then on it is the delegate's deferred quit (which first builds what is left of the
// delegate), ending the event loop when the actions have drained.
class LaunchSequence : public QObject {
    Q_OBJECT
  public:
    explicit LaunchSequence(AppDelegate::Environment environment, QObject* parent = nullptr);
    ~LaunchSequence() override;

    // Queues the first step; returns at once.
    void start();
    // None until their step has run.
    AppDelegate* delegate() const { return delegate_.get(); }
    VelmoraApp* scenes() const { return scenes_.get(); }
    bool isLaunched() const { return launched_; }
    void requestQuit();

  signals:
    // The main window is up, its start task and the launch sequence run.
    void launched();

  private:
    void next(void (LaunchSequence::*step)());
    void makeDelegate();
    void buildDelegate();
    void loadFonts();
    void makeScenes();
    void buildScenes();
    void finishLaunching();
    void launchScenes();
    void runStartTask();

    AppDelegate::Environment environment_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<VelmoraApp> scenes_;
    bool quitRequested_ = false;
    bool launched_ = false;
};

}  // namespace velmora::app
