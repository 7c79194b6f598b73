#pragma once
// What the engine asks of the window during start-up and shutdown. With no
// window attached (tests, a headless servent) every step does nothing.
#include <QString>

namespace qv {

struct Window_Hooks {
    virtual ~Window_Hooks() = default;
    virtual void Set_Title(const QString&) {}
    virtual void Set_Busy(bool) {}          // the wait cursor, the window disabled
    virtual void Let_Window_Events_Run() {} // repaint and run pending window events
    // How far a long piece of work has come ("Files scanned: 120"), shown
    // at once while the work holds the event loop.
    virtual void Show_Progress(const QString&) {}
    virtual void Show_View(int) {}       // Butt_pic_Click
    virtual void Load_Skin_At_Start() {} // skin folder, skin file, Apply_Skin
    virtual void Place_Window(const QString& /*main_pos*/) {}
    virtual void Add_Tray_Icon() {}
    virtual void Remove_Tray_Icon() {}
    virtual void Show_Window(bool /*minimized*/) {}
    virtual void Hide_Window() {}
    virtual void Unload_Dialogs() {}
    virtual void Show_Status_Window(const QString& /*report*/) {}
    virtual void Show_Options() {}
    // The window's place for the settings file: width;top;left in twips, or "min".
    virtual QString Main_Pos(const QString& loaded) { return loaded; }
};

} // namespace qv
