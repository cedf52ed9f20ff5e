#include "persistence/slots/save_cards.h"

#include "engine/game_object.h"
#include "engine/transform.h"

namespace Kestrow {

void SaveCardsHandler::OnSetup(UiMaster& hub) {
    master = &hub;
    cardPool.clear();
    activeCards.clear();
    loadingAllSaveCardsState = LoadingAllSaveCardsState::Done;
    loadSingleSaveDataState = LoadSingleSaveDataState::Done;
    if (srcSaveCard) {
        if (engine::Transform* parent = srcSaveCard->transform().parent()) parent->gameObject().SetActive(false);
    }
}

void SaveCardsHandler::LoadingAllSaveCards() {
    // Nothing in the program starts loading the cards, so the machine only ever rests here.
    if (loadingAllSaveCardsState == LoadingAllSaveCardsState::Done) return;
}

}  // namespace Kestrow
