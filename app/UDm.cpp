#include "app/UDm.h"

#include "app/Guarded.h"

TDM* DM = nullptr;

TDM::TDM(app::TAppContext& context, QObject* parent)
    : QObject(parent), windowcore::DataModule(context), FAppContext(context) {
  tmr1.setInterval(10000);
  QObject::connect(&tmr1, &QTimer::timeout, this, [this] { tmr1Timer(); });
  tmr1.start();
  DM = this;
}

TDM::~TDM() {
  if (DM == this) DM = nullptr;
}

void TDM::tmr1Timer() {
  // Off before anything can fail, so the load never runs twice.
  tmr1.stop();
  app::guarded(FAppContext.Prompts(), [this] { CarregaConfiguracao(); });
}
