#pragma once

#include "backend/clientbackend.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

// What a backend test needs around each test function: a settings location
// of its own (so every function starts with nothing remembered) and an empty
// application directory (no bundle is found, none is needed). Build one in
// init(), drop it in cleanup().
class BackendSandbox {
public:
    // Once per program, before the first sandbox.
    static void prepareApplication()
    {
        QCoreApplication::setApplicationName(QStringLiteral("tavra-client"));
        QStandardPaths::setTestModeEnabled(true);
    }

    BackendSandbox()
    {
        if (m_settingsDir.isValid())
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    }

    bool isValid() const { return m_settingsDir.isValid() && m_appDir.isValid(); }
    QString appDir() const { return m_appDir.path(); }

    // A backend as the application builds it, reading the settings as they are now.
    std::unique_ptr<ClientBackend> makeBackend() const
    {
        return std::make_unique<ClientBackend>(m_appDir.path(), nullptr);
    }

private:
    QTemporaryDir m_settingsDir;
    QTemporaryDir m_appDir;
};
