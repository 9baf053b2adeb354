#pragma once
// The data module of the Qt program: the toolkit-free data module and the timer that loads its
// settings ten seconds after start.
#include <QObject>
#include <QTimer>

#include "app/AppContext.h"
#include "windowcore/DataModule.h"

class TDM : public QObject, public windowcore::DataModule {
 public:
  // Becomes DM until it is destroyed; its timer starts counting now.
  explicit TDM(app::TAppContext& context, QObject* parent = nullptr);
  ~TDM() override;

  QTimer tmr1;
  void tmr1Timer();

 private:
  app::TAppContext& FAppContext;
};

// The one data module; null before it is created and after it is gone.
extern TDM* DM;
