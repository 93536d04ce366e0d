// Operator accounts in the PostgreSQL store: the same tables and meanings as the SQLite
// store's.

#include "server/store/postgres/postgres_voucher_store.h"

namespace vserver {

using pg::Connection;
using pg::Params;
using pg::Result;

// The UPDATE in the WITH clause runs in both directions, while the DELETE matches rows only when
// $2 is 1, so enabling an operator leaves the sessions alone. An unknown id returns nothing from
// the UPDATE, and no session is removed.
void PostgresVoucherStore::setOperatorDisabled(std::int64_t id, bool disabled) {
    auto c = pool_.acquire();
    // One statement: no session of the operator outlives the change.
    c->run("WITH changed AS (UPDATE operators SET disabled = $2 WHERE id = $1 RETURNING id) "
           "DELETE FROM operator_sessions WHERE $2 = 1 AND operator_id IN "
           "(SELECT id FROM changed)",
           Params().integer(id).integer(disabled ? 1 : 0));
}

void PostgresVoucherStore::removeSessionsOf(std::int64_t operatorId) {
    auto c = pool_.acquire();
    c->run("DELETE FROM operator_sessions WHERE operator_id = $1", Params().integer(operatorId));
}

// The pair of operator and address is unique, so a repeated login from one address keeps a single
// row. The time passed last replaces the stored one, even if it is earlier.
void PostgresVoucherStore::rememberLoginAddress(std::int64_t operatorId, std::string_view address,
                                                std::time_t at) {
    auto c = pool_.acquire();
    c->run("INSERT INTO operator_login_addresses (operator_id, address, last_at) "
           "VALUES ($1, $2, $3) ON CONFLICT (operator_id, address) DO UPDATE SET last_at = $3",
           Params().integer(operatorId).text(address).integer(static_cast<std::int64_t>(at)));
}

bool PostgresVoucherStore::knowsLoginAddress(std::int64_t operatorId, std::string_view address) {
    return pool_.read([&](Connection &c) {
        return c.run("SELECT 1 FROM operator_login_addresses WHERE operator_id = $1 AND "
                     "address = $2",
                     Params().integer(operatorId).text(address))
                   .rows() > 0;
    });
}

// RETURNING yields a row only when the INSERT took place. The first claim of a pair therefore sees
// one row and returns true; a second claim hits the conflict, gets no row and returns false.
bool PostgresVoucherStore::claimFormToken(std::string_view sessionDigest, std::string_view nonce,
                                          std::time_t at) {
    auto c = pool_.acquire();
    // One statement: of two instances claiming the same token at once, one wins.
    return c->run("INSERT INTO form_submissions (session_digest, nonce, at) VALUES ($1, $2, $3) "
                  "ON CONFLICT (session_digest, nonce) DO NOTHING RETURNING 1",
                  Params().text(sessionDigest).text(nonce).integer(static_cast<std::int64_t>(at)))
               .rows() == 1;
}

// Deleting the row undoes claimFormToken, so the same token can be claimed again. Any result
// stored with it by setFormResult goes too.
void PostgresVoucherStore::releaseFormToken(std::string_view sessionDigest,
                                            std::string_view nonce) {
    auto c = pool_.acquire();
    c->run("DELETE FROM form_submissions WHERE session_digest = $1 AND nonce = $2",
           Params().text(sessionDigest).text(nonce));
}

// Fills in the row that claimFormToken inserted, so the claim must come first: without a row the
// UPDATE matches nothing and the result is dropped without an error.
void PostgresVoucherStore::setFormResult(std::string_view sessionDigest, std::string_view nonce,
                                         const FormResult &result) {
    auto c = pool_.acquire();
    c->run("UPDATE form_submissions SET location = $3, notice = $4, secret = $5 "
           "WHERE session_digest = $1 AND nonce = $2",
           Params()
               .text(sessionDigest)
               .text(nonce)
               .text(result.location)
               .text(result.notice)
               .text(result.secret));
}

// Returns nullopt only when the pair has no row, as for a token never claimed or released again. A
// claim alone already creates the row, so a value here does not prove that setFormResult has run.
std::optional<FormResult> PostgresVoucherStore::formResult(std::string_view sessionDigest,
                                                           std::string_view nonce) {
    return pool_.read([&](Connection &c) -> std::optional<FormResult> {
        const Result r = c.run("SELECT location, notice, secret FROM form_submissions "
                               "WHERE session_digest = $1 AND nonce = $2",
                               Params().text(sessionDigest).text(nonce));
        if (r.rows() == 0)
            return std::nullopt;
        return FormResult{r.text(0, 0), r.text(0, 1), r.text(0, 2)};
    });
}

// Only the secret is cleared. The row stays, so the token remains claimed and formResult still
// gives the location and notice.
void PostgresVoucherStore::forgetFormSecret(std::string_view sessionDigest,
                                            std::string_view nonce) {
    auto c = pool_.acquire();
    c->run("UPDATE form_submissions SET secret = '' WHERE session_digest = $1 AND nonce = $2",
           Params().text(sessionDigest).text(nonce));
}

// Pages run from the highest id down; passing the last id of one page as beforeId gives the next,
// and nullopt starts at the newest entry. The merchant filter leaves out entries with a NULL
// merchant_id, which is why that column is read without a null check below.
std::vector<AuditEntry> PostgresVoucherStore::merchantAuditEntries(
    std::int64_t merchantId, std::optional<std::int64_t> beforeId, std::size_t limit) {
    return pool_.read([&](Connection &c) {
        const Result r = c.run("SELECT id, at, actor, merchant_id, action, detail FROM audit_trail "
                               "WHERE merchant_id = $1 AND ($2::bigint IS NULL OR id < $2::bigint) "
                               "ORDER BY id DESC LIMIT $3",
                               Params()
                                   .integer(merchantId)
                                   .optionalInteger(beforeId)
                                   .integer(static_cast<std::int64_t>(limit)));
        std::vector<AuditEntry> rows;
        rows.reserve(static_cast<std::size_t>(r.rows()));
        for (int i = 0; i < r.rows(); ++i)
            rows.push_back({r.integer(i, 0), static_cast<std::time_t>(r.integer(i, 1)),
                            r.text(i, 2), r.integer(i, 3), r.text(i, 4), r.text(i, 5)});
        return rows;
    });
}

} // namespace vserver
