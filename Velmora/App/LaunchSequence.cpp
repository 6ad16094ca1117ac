#include "Velmora/App/LaunchSequence.hpp"

#include <utility>

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>

#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Support/Log.hpp"
#include "Support/ThreadPriority.hpp"
#include "Velmora/Components/NextTurn.hpp"
#include "Velmora/Desktop/PaintThreads.hpp"
#include "Velmora/Desktop/QtTranslations.hpp"
#include "Velmora/App/VelmoraApp.hpp"

namespace velmora::app {

LaunchSequence::LaunchSequence(AppDelegate::Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {}

LaunchSequence::~LaunchSequence() {
    // The scenes hold on to the delegate's models.
    scenes_.reset();
    delegate_.reset();
}

void LaunchSequence::start() {
    // Before the first widget: Qt's own texts (context menus, standard buttons) in the app's German.
    if (!QtTranslations::install()) {
        support::Logger(ostrakit::Ostrakit::subsystem(), "app")
            .notice("Qt-Übersetzungen nicht gefunden, Qts eigene Texte bleiben englisch");
    }
    // The first scan keeps every core busy while the window is built and shows its result: without this
    // the GUI thread, woken for its next turn, waits for a core behind the scan's threads and tools.
    support::runInShortTurns();
    // Qt's painter hands large fills to its thread pool and waits for them: that pool's thread must not
    // wait behind the scan either.
    runPaintThreadsInShortTurns();
    next(&LaunchSequence::makeDelegate);
}

void LaunchSequence::next(void (LaunchSequence::*step)()) {
    // The loop takes input and runs its other timers in between.
    inNextTurn(this, [this, step] {
        if (!quitRequested_) {
            (this->*step)();
        }
    });
}

void LaunchSequence::requestQuit() {
    quitRequested_ = true;
    if (delegate_) {
        delegate_->applicationShouldTerminate();
    } else {
        // The delegate must exist to mark the lock and drain; made now, then the quit goes its way.
        makeDelegate();
    }
}

void LaunchSequence::makeDelegate() {
    if (delegate_) {
        return;
    }
    delegate_ = std::make_unique<AppDelegate>(std::move(environment_), AppDelegate::inParts);
    connect(delegate_.get(), &AppDelegate::mayTerminate, qApp, &QCoreApplication::quit);
    if (quitRequested_) {
        // Builds what is left of the delegate, marks the lock and drains.
        delegate_->applicationShouldTerminate();
        return;
    }
    next(&LaunchSequence::buildDelegate);
}

void LaunchSequence::buildDelegate() {
    next(delegate_->buildNextPart() ? &LaunchSequence::buildDelegate : &LaunchSequence::loadFonts);
}

void LaunchSequence::loadFonts() {
    // The first text measured reads the desktop's font list: a turn of its own, not part of the window's.
    (void)QFontMetrics(QApplication::font()).height();
    next(&LaunchSequence::makeScenes);
}

void LaunchSequence::makeScenes() {
    scenes_ = std::make_unique<VelmoraApp>(*delegate_, VelmoraApp::inParts);
    next(&LaunchSequence::buildScenes);
}

void LaunchSequence::buildScenes() {
    next(scenes_->buildNextPart() ? &LaunchSequence::buildScenes : &LaunchSequence::finishLaunching);
}

void LaunchSequence::finishLaunching() {
    delegate_->applicationDidFinishLaunching();
    next(&LaunchSequence::launchScenes);
}

void LaunchSequence::launchScenes() {
    scenes_->showWindows();
    next(&LaunchSequence::runStartTask);
}

void LaunchSequence::runStartTask() {
    scenes_->runStartTask();
    launched_ = true;
    emit launched();
}

}  // namespace velmora::app
