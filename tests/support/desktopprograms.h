#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>
#include <vector>

// A desktop of the test's own with a program for .xlsx sheets, pictures and PDF files
// (xdg-mime's generic lookup), so that what the program hands to the desktop is opened
// whatever the machine running the tests has installed. The environment is restored.
class DesktopPrograms {
public:
    DesktopPrograms() {
        for (const char* name : DesktopNames) {
            save(name);
            qunsetenv(name);
        }
        QDir(m_dir.path()).mkpath(QStringLiteral("applications"));
        QFile f(m_dir.filePath(QStringLiteral("applications/programs.desktop")));
        if (!f.open(QIODevice::WriteOnly))
            qFatal("could not write a desktop file");
        f.write("[Desktop Entry]\nType=Application\nName=Programs\nExec=true %f\n"
                "MimeType=application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;"
                "image/jpeg;image/png;application/pdf;\n");
        f.close();
        for (const char* name : DirNames) {
            save(name);
            qputenv(name, QFile::encodeName(m_dir.path()));
        }
    }
    ~DesktopPrograms() {
        for (const Saved& s : m_saved) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }
    DesktopPrograms(const DesktopPrograms&) = delete;
    DesktopPrograms& operator=(const DesktopPrograms&) = delete;

private:
    struct Saved {
        const char* name;
        bool set;
        QByteArray value;
    };
    // What tells xdg-mime which desktop it runs on, and where it looks for programs.
    static constexpr const char* DesktopNames[] = {"XDG_CURRENT_DESKTOP",
                                                   "DESKTOP_SESSION",
                                                   "KDE_FULL_SESSION",
                                                   "KDE_SESSION_VERSION",
                                                   "GNOME_DESKTOP_SESSION_ID",
                                                   "MATE_DESKTOP_SESSION_ID",
                                                   "DISPLAY"};
    static constexpr const char* DirNames[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME",
                                               "XDG_CONFIG_DIRS"};
    void save(const char* name) {
        m_saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    }

    QTemporaryDir m_dir;
    std::vector<Saved> m_saved;
};
