#include "Zarn/Shell/MainApp.h"

#include "ZarnKit/AppManager.h"

int main(int argc, char* argv[])
{
    return Zarn::runMainApp(argc, argv, [] { ZarnKit::AppManager::shared().setup(); });
}
