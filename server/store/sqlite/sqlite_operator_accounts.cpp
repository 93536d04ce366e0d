// Operator accounts in the SQLite store: disabling, sessions ended at once, the addresses an
// operator signed in from, the single-use tokens of the platform's forms and a merchant's part
// of the audit trail.

#include "server/store/sqlite/sqlite_connection_pool.h"
#include "server/store/sqlite/sqlite_voucher_store.h"

namespace vserver {

// Disabling and deleting the sessions share one commit, so no reader finds a disabled operator
// with sessions left. If the delete throws, the transaction's destructor takes the flag back too.
// Enabling again brings back no session.
void SqliteVoucherStore::setOperatorDisabled(std::int64_t id, bool disabled) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    Transaction tx(*db);
    db->prepare("UPDATE operators SET disabled = ? WHERE id = ?")
        .bind(1, std::int64_t{disabled ? 1 : 0})
        .bind(2, id)
        .run();
    if (disabled)
        db->prepare("DELETE FROM operator_sessions WHERE operator_id = ?").bind(1, id).run();
    tx.commit();
}

// A single statement commits by itself, so no Transaction is needed. An operator without sessions
// is not an error: nothing is deleted.
void SqliteVoucherStore::removeSessionsOf(std::int64_t operatorId) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    db->prepare("DELETE FROM operator_sessions WHERE operator_id = ?").bind(1, operatorId).run();
}

// Keeps one row per operator and address. A repeat overwrites the time with `at` even when that is
// earlier, unlike noteLoginAddress, and no old address is trimmed here.
void SqliteVoucherStore::rememberLoginAddress(std::int64_t operatorId, std::string_view address,
                                              std::time_t at) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    db->prepare("INSERT INTO operator_login_addresses (operator_id, address, last_at) "
                "VALUES (?1, ?2, ?3) ON CONFLICT (operator_id, address) DO UPDATE SET "
                "last_at = ?3")
        .bind(1, operatorId)
        .bind(2, address)
        .bind(3, static_cast<std::int64_t>(at))
        .run();
}

bool SqliteVoucherStore::knowsLoginAddress(std::int64_t operatorId, std::string_view address) {
    auto db = pool_->acquire();
    Statement &st =
        db->prepare("SELECT 1 FROM operator_login_addresses WHERE operator_id = ? AND address = ?");
    st.bind(1, operatorId).bind(2, address);
    // The answer is copied out before the reset, which takes the statement off its row.
    const bool known = st.step();
    db->resetStatements();
    return known;
}

// The insert is both the test and the claim, so two requests with one nonce cannot both win. The
// first changes one row and gets true; the second meets the conflict, changes none and gets false.
bool SqliteVoucherStore::claimFormToken(std::string_view sessionDigest, std::string_view nonce,
                                        std::time_t at) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    db->prepare("INSERT INTO form_submissions (session_digest, nonce, at) VALUES (?, ?, ?) "
                "ON CONFLICT (session_digest, nonce) DO NOTHING")
        .bind(1, sessionDigest)
        .bind(2, nonce)
        .bind(3, static_cast<std::int64_t>(at))
        .run();
    return db->changes() == 1;
}

// Deletes the claim together with any result stored on it, after which claimFormToken accepts the
// same nonce again.
void SqliteVoucherStore::releaseFormToken(std::string_view sessionDigest, std::string_view nonce) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    db->prepare("DELETE FROM form_submissions WHERE session_digest = ? AND nonce = ?")
        .bind(1, sessionDigest)
        .bind(2, nonce)
        .run();
}

// Fills in the row that claimFormToken inserted. Without a claim, or after releaseFormToken, the
// update matches no row and the result is dropped without an error.
void SqliteVoucherStore::setFormResult(std::string_view sessionDigest, std::string_view nonce,
                                       const FormResult &result) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    db->prepare("UPDATE form_submissions SET location = ?, notice = ?, secret = ? "
                "WHERE session_digest = ? AND nonce = ?")
        .bind(1, result.location)
        .bind(2, result.notice)
        .bind(3, result.secret)
        .bind(4, sessionDigest)
        .bind(5, nonce)
        .run();
}

// Nullopt means the token is not claimed. A claimed token gives a result even before setFormResult
// has run, as text() turns a NULL column into an empty string.
std::optional<FormResult> SqliteVoucherStore::formResult(std::string_view sessionDigest,
                                                         std::string_view nonce) {
    auto db = pool_->acquire();
    Statement &st = db->prepare("SELECT location, notice, secret FROM form_submissions "
                                "WHERE session_digest = ? AND nonce = ?");
    st.bind(1, sessionDigest).bind(2, nonce);
    if (!st.step())
        return std::nullopt;
    // The texts are copied into the result before the reset, since SQLite's column pointers do not
    // outlive it.
    FormResult result{st.text(0), st.text(1), st.text(2)};
    db->resetStatements();
    return result;
}

// Clears the secret but keeps the row: the nonce stays claimed, and the location and notice can
// still be read by formResult.
void SqliteVoucherStore::forgetFormSecret(std::string_view sessionDigest, std::string_view nonce) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    db->prepare("UPDATE form_submissions SET secret = '' WHERE session_digest = ? AND nonce = ?")
        .bind(1, sessionDigest)
        .bind(2, nonce)
        .run();
}

// Pages backwards by id, newest first. With ids 9, 7 and 4 and a limit of 2, the first call
// returns 9 and 7, and a call with `beforeId` 7 returns 4. Rows added between the calls have
// higher ids and do not shift the page. The merchant id needs no NULL test, as the WHERE clause
// has already matched it.
std::vector<AuditEntry>
SqliteVoucherStore::merchantAuditEntries(std::int64_t merchantId,
                                         std::optional<std::int64_t> beforeId, std::size_t limit) {
    auto db = pool_->acquire();
    Statement &st = db->prepare("SELECT id, at, actor, merchant_id, action, detail FROM "
                                "audit_trail WHERE merchant_id = ?1 AND (?2 IS NULL OR id < ?2) "
                                "ORDER BY id DESC LIMIT ?3");
    st.bind(1, merchantId);
    if (beforeId)
        st.bind(2, *beforeId);
    else
        st.bindNull(2);
    st.bind(3, static_cast<std::int64_t>(limit));
    std::vector<AuditEntry> rows;
    while (st.step())
        rows.push_back({st.integer(0), static_cast<std::time_t>(st.integer(1)), st.text(2),
                        st.integer(3), st.text(4), st.text(5)});
    return rows;
}

} // namespace vserver
