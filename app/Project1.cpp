// The program: the application object, its title, the two windows in their fixed order, and the
// event loop until the main window closes.

#include "TApplication.h"
#include "Unit1.h"
#include "Unit2.h"

int main(int argc, char *argv[]) {
    TApplication Application(argc, argv);
    return Application.Start([&Application] {
        Application.Initialize();
        Application.setTitle(QStringLiteral("Количество символов"));
        Application.setWindowIcon(QIcon(QStringLiteral(":/icons/app.png")));
        Application.CreateForm(Form1);
        Application.CreateForm(Form2);
    });
}
