#include "store/operations.h"

#include <memory>
#include <vector>

#include "dbf/intent.h"
#include "dbf/table.h"

namespace dk::store {

bool partialPayment(Money due, Money paid) { return paid < due; }

PaymentOutcome paymentOutcome(Money due, Money paid, CarryAnswer answer) {
    PaymentOutcome o;
    o.billAmount = due;
    if (partialPayment(due, paid)) {
        o.billAmount = due - paid;
        switch (answer) {
        case CarryAnswer::CarryOver:
            o.status = "BALANCE- CARRIED OVER";
            break;
        case CarryAnswer::Split:
            o.status = "BALANCE- SPLIT PAYMENT";
            o.newBillAmount = due - paid;
            break;
        case CarryAnswer::NotAsked:
        case CarryAnswer::Escape:
            o.status = "BALANCE DUE";
            return o;
        }
    } else if (paid == due) {
        o.status = "PAID IN FULL";
    } else {
        o.status = "OVERPAYMENT OF " + numTrim(paid - due, 2);
    }
    o.closedAmount = paid;
    o.firmReduction = paid;
    o.billClosed = true;
    return o;
}

namespace {

Result refused(Outcome o, std::string why) { return Result{o, std::move(why)}; }

// Record recno of t, locked for this operation. held tells whether this
// station held the lock already (then it stays held afterwards).
class RecordLock {
public:
    RecordLock(Table& t, std::uint32_t recno) : t_(t), recno_(recno) {}
    ~RecordLock() { release(); }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

    Result take(const char* what) {
        t_.go(recno_);
        if (t_.eof()) return refused(Outcome::Gone, std::string("The ") + what + " is no longer in its table.");
        held_ = t_.isLocked();
        if (!t_.rlock()) {
            if (t_.deleted())
                return refused(Outcome::Gone, std::string("The ") + what + " was removed at another station.");
            return refused(Outcome::Busy, std::string("The ") + what + " is in use at another station.");
        }
        mine_ = !held_;
        if (t_.deleted()) return refused(Outcome::Gone, std::string("The ") + what + " was removed at another station.");
        return {};
    }
    void release() {
        if (!mine_) return;
        mine_ = false;
        t_.go(recno_);
        t_.unlock();
    }

private:
    Table& t_;
    std::uint32_t recno_;
    bool held_ = false;
    bool mine_ = false;
};

// The append locks an operation holds until its records are written, and
// then the locks of the records it appended, until it is finished.
class Appends {
public:
    ~Appends() {
        for (Table* t : held_) t->releaseAppend();
        for (auto [t, r] : appended_) {
            try {
                t->go(r);
                t->unlock();
            } catch (...) {
            }
        }
    }
    std::uint32_t reserve(Table& t) {
        const std::uint32_t r = t.reserveAppend();
        if (r) {
            held_.push_back(&t);
            appended_.emplace_back(&t, r);
        }
        return r;
    }

private:
    std::vector<Table*> held_;
    std::vector<std::pair<Table*, std::uint32_t>> appended_;
};

dbf::IntentWrite writeOf(const Table& t, std::uint32_t recno, std::string image, bool append) {
    return {t.path(), recno, std::move(image), append, t.indexPaths()};
}

std::string moneyText(Money m) { return numTrim(m, 2); }

// A payment's record images: the bill after it, the closed record, a
// split's new bill.
struct PaymentImages {
    std::string bill, closed, newBill;
};

Result paymentImages(const Table& bills, const Table& closed, const std::string& before,
                     const PaymentOutcome& what, const Payment& p, PaymentImages& out) {
    bool fits = true;
    out.bill = before;
    fits &= bills.setField(out.bill, "AMOUNT", Value::num(what.billAmount));
    fits &= bills.setField(out.bill, "STATUS", Value(what.status));
    fits &= bills.setField(out.bill, "DATEPAID", Value(p.datePaid));
    if (what.billClosed) out.bill[0] = '*';
    // The closed record and the new bill copy the bill as it stood before.
    auto copy = [&](const Table& t, std::string& img, Money amount, Date due, const std::string& status) {
        img = before;
        img[0] = ' ';
        fits &= t.setField(img, "AMOUNT", Value::num(amount));
        fits &= t.setField(img, "DUEDATE", Value(due));
        fits &= t.setField(img, "STATUS", Value(status));
        fits &= t.setField(img, "DATEPAID", Value(p.datePaid));
        fits &= t.setField(img, "PAYID", Value(p.payId));
    };
    const Date due = bills.date("DUEDATE");
    if (what.closedAmount) copy(closed, out.closed, *what.closedAmount, due, what.status);
    if (what.newBillAmount) copy(bills, out.newBill, *what.newBillAmount, p.nextDue, "BALANCE- SPLIT PAYMENT");
    if (!fits) return refused(Outcome::DoesNotFit, "An amount of this payment does not fit its field.");
    return {};
}

struct PaymentTables {
    Table& closed;
    Table& bills;
    Table* firms;
    std::uint32_t firmRec, billRec;
};

// The records a payment appends take their places at once, marked deleted
// (which no station reads as a bill or a closed bill, and which is not yet
// half a payment): the append locks go before the intent's sync, so
// stations' payments do not wait on each other's syncs. Each is written
// whole in place once the intent is on the disk.
void reservePlaces(const PaymentTables& t, const PaymentResult& r, const PaymentImages& img) {
    const auto deletedCopy = [](std::string image) {
        image[0] = '*';
        return image;
    };
    t.closed.appendImage(deletedCopy(img.closed), Table::AppendCover::Intent);
    if (r.newBillRecno) t.bills.appendImage(deletedCopy(img.newBill), Table::AppendCover::Intent);
}

// The records of a payment whose intent is on the disk: every record but the
// witness, their tables synced, then the witness, left for the next sync of
// the bills table. The witness is the paid bill's deletion mark: no station
// changes a deleted record, so once on the disk it stays true. (A closed
// record or a new bill would save a sync as a witness taken in turn with
// the mark, but either may be edited or deleted later at another station,
// and a witness that no longer stands would have its payment rolled forward
// over such a change.)
void writePayment(dbf::Intent& intent, const PaymentTables& t, PaymentResult& r, const PaymentImages& img,
                  const std::string& firmImage) {
    const auto put = [](Table& table, std::uint32_t recno, const std::string& image) {
        table.go(recno);
        table.putImage(image, Table::WriteCover::Intent);
    };
    put(t.closed, r.closedRecno, img.closed);
    if (r.newBillRecno) put(t.bills, r.newBillRecno, img.newBill);
    if (!firmImage.empty()) {
        put(*t.firms, t.firmRec, firmImage);
        r.firmReduced = true;
        t.firms->flush();
    }
    t.closed.flush();
    // The bill's own earlier writes (its date paid) go with the mark: the
    // bills table is synced first only for a new bill.
    if (r.newBillRecno) t.bills.flush();
    intent.readyForWitness();
    put(t.bills, t.billRec, img.bill);
    t.bills.leaveWitness();
    intent.done();
}

}  // namespace

PaymentResult payBill(Table& bills, std::uint32_t billRec, Table& closed, Table* firms,
                      std::uint32_t firmRec, const Payment& p) {
    PaymentResult r;
    auto fail = [&](Result why) {
        static_cast<Result&>(r) = std::move(why);
        return r;
    };
    RecordLock billLock(bills, billRec);
    if (Result l = billLock.take("bill"); !l.ok()) return fail(l);
    const std::string before = bills.image();
    r.what = paymentOutcome(bills.num("AMOUNT"), p.paid, p.answer);

    PaymentImages img;
    if (Result f = paymentImages(bills, closed, before, r.what, p, img); !f.ok()) return fail(f);
    // A payment that closes nothing only lowers the bill: one record, one write.
    if (!r.what.billClosed) {
        bills.putImage(img.bill);
        return r;
    }

    std::unique_ptr<RecordLock> firmLock;
    std::string firmImage;
    if (firms && firmRec) {
        firmLock = std::make_unique<RecordLock>(*firms, firmRec);
        if (Result l = firmLock->take("firm"); !l.ok()) return fail(l);
        r.firmBalance = firms->num("BALANCE") - r.what.firmReduction;
        firmImage = firms->image();
        if (!firms->setField(firmImage, "BALANCE", Value::num(r.firmBalance)))
            return fail(refused(Outcome::DoesNotFit,
                                "The firm's new balance " + moneyText(r.firmBalance) + " does not fit."));
    }

    // Every lock is held before anything is written; one order for all stations.
    Appends appends;
    r.closedRecno = appends.reserve(closed);
    if (!r.closedRecno) return fail(refused(Outcome::AppendBusy, "The closed bills are in use at another station."));
    if (r.what.newBillAmount) {
        r.newBillRecno = appends.reserve(bills);
        if (!r.newBillRecno) return fail(refused(Outcome::AppendBusy, "The bills are in use at another station."));
    }

    const PaymentTables tables{closed, bills, firms, firmRec, billRec};
    reservePlaces(tables, r, img);

    // The witness is the last write.
    std::vector<dbf::IntentWrite> writes{writeOf(closed, r.closedRecno, img.closed, true)};
    if (r.newBillRecno) writes.push_back(writeOf(bills, r.newBillRecno, img.newBill, true));
    if (!firmImage.empty()) writes.push_back(writeOf(*firms, firmRec, firmImage, false));
    writes.push_back(writeOf(bills, billRec, img.bill, false));
    dbf::Intent intent(bills.directory(), writes, dbf::Witness::Last);

    writePayment(intent, tables, r, img, firmImage);
    return r;
}

Result addRecord(Table& t, const std::string& image, std::uint32_t* recno) {
    const std::uint32_t r = t.reserveAppend();
    if (!r) return refused(Outcome::AppendBusy, "The table is in use at another station.");
    t.appendImage(image);
    if (recno) *recno = r;
    return {};
}

Result changeRecord(Table& t, std::uint32_t recno, const std::string& before, const std::string& after) {
    RecordLock lock(t, recno);
    if (Result l = lock.take("record"); !l.ok()) return l;
    if (t.image() != before)
        return refused(Outcome::Changed, "The record was changed at another station since it was read.");
    t.putImage(after);
    return {};
}

Result changeFields(Table& t, std::uint32_t recno, const std::string& before, const std::string& after,
                    const std::vector<std::string>& fields) {
    RecordLock lock(t, recno);
    if (Result l = lock.take("record"); !l.ok()) return l;
    std::string now = t.image();
    for (const std::string& f : fields)
        if (t.fieldBytes(now, f) != t.fieldBytes(before, f))
            return refused(Outcome::Changed, "The record was changed at another station since it was read.");
    std::string next = now;
    for (const std::string& f : fields) {
        const std::string_view src = t.fieldBytes(after, f);
        const std::size_t at = std::size_t(t.fieldBytes(now, f).data() - now.data());
        next.replace(at, src.size(), src);
    }
    if (next != now) t.putImage(next);
    return {};
}

Result deleteRecord(Table& t, std::uint32_t recno) {
    RecordLock lock(t, recno);
    if (Result l = lock.take("record"); !l.ok()) return l;
    t.deleteRec();
    return {};
}

}  // namespace dk::store
